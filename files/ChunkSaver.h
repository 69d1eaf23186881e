// ChunkSaver (gChunkSaver): the one reader and writer of the engine's binary persistence,
// a tree of tagged, sized chunks. One serialize routine per class issues the same chunk
// operations in both directions; the mode says which. While loading, references between
// scene objects are read as ids and queued as fix-ups for the savegame to resolve.
//
// File format, little-endian: per chunk a 4-byte tag (the tag text's first four
// characters in order), a signed 32-bit payload size (-1 while the chunk is open for
// writing) and the payload, which holds raw values and/or nested chunks.
#pragma once

#include "core/DynArray.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CBaseObject;
class CBaseTemplate;
class CGameTime;
class CObjectPointer;
using CObjectHandle = CObjectPointer;
class CInputFile;
class COutputFile;
class CTypedValue;
typedef struct czFile_s* czFile;

// Fix-up kinds: what the savegame does with the object of a queued id.
constexpr int32_t FIXUP_OBJECT_POINTER = 0;
constexpr int32_t FIXUP_OBJECT_HANDLE = 1;
constexpr int32_t FIXUP_TYPED_VALUE = 2;
constexpr int32_t FIXUP_OBJECT_VALUE_PAIR = 3;

struct ChunkFixup
{
    // A CBaseObject* slot (kinds 0 and 3, the pointer being the pair's first member), a
    // CObjectHandle (kind 1) or a CTypedValue (kind 2).
    void* destination;
    // -1 for none.
    int32_t id;
    int32_t kind;
};

struct ChunkLoadedObject
{
    CBaseObject* object;
    uint8_t needsRelink;
};

// An object reference with a number stored beside it.
struct ChunkObjectValuePair
{
    CBaseObject* object;
    int32_t value;
};

// Floats read back into an existing block of count floats.
struct ChunkFloatArray
{
    float* data;
    int32_t count;
};

// How chunk files reach the scene's objects and templates; the scene installs one at
// start-up (ChunkSaver::SetObjectResolver). With none installed no object is one of the
// scene's (every reference writes as id -1), a template reference writes an empty name,
// and a template read back is not found (logged).
class IChunkObjectResolver
{
public:
    virtual ~IChunkObjectResolver() = default;
    // The object's id when it is one of the scene's live objects, else -1.
    virtual int32_t IdOfObject(const CBaseObject* object) const = 0;
    // The object a handle holds; null for none.
    virtual CBaseObject* TargetOfHandle(const CObjectHandle& handle) const = 0;
    // The file name a template is stored by.
    virtual const char* TemplateFileName(const CBaseTemplate* templ) const = 0;
    // The loaded template stored by that file name; null when there is none.
    virtual CBaseTemplate* FindTemplate(const char* fileName) const = 0;
};

class ChunkSaver
{
public:
    // The resolver every chunk file uses; null uninstalls it. Not owned.
    static void SetObjectResolver(const IChunkObjectResolver* resolver);
    static const IChunkObjectResolver* GetObjectResolver();

    enum Mode : int32_t
    {
        MODE_WRITE = 0,
        MODE_READ = 1,
        MODE_CLOSED = 2,
    };
    enum Op : int32_t
    {
        OP_BEGIN = 0,
        OP_END = 1,
        OP_WHOLE = 2,
        OP_RAW = 3,
    };
    // How a whole chunk's payload is delivered when read.
    enum PayloadKind : int32_t
    {
        KIND_RAW = 0,
        KIND_HEAP_TEXT = 1,
        KIND_ID_ARRAY = 2,
        KIND_FLOAT_ARRAY = 3,
        KIND_OBJECT_REF = 4,
        KIND_OBJECT_HANDLE = 5,
        KIND_OBJECT_VALUE_PAIR = 6,
        KIND_TYPED_VALUE = 7,
        KIND_POOLED_NAME = 9,
        KIND_WIDE_HEAP_TEXT = 10,
    };

    ChunkSaver();
    ~ChunkSaver();
    ChunkSaver(const ChunkSaver&) = delete;
    ChunkSaver& operator=(const ChunkSaver&) = delete;

    // mode 0 writes, 1 reads the file named by the file-system triple (a null extension
    // and location take the name as a full path). The name and mode are stored whatever
    // the outcome; false when the file cannot be opened.
    bool Open(int32_t mode, const char* name, const char* extension, const char* location);
    // The same on memory: mode 0 replaces the contents of `buffer` with the chunks written
    // (complete at Close), mode 1 reads the chunks `buffer` holds. The buffer must outlive
    // Close and stay unchanged meanwhile; the compressed mode does not apply.
    bool OpenMemory(int32_t mode, std::vector<uint8_t>& buffer);
    // Finishes and closes the file (chunks still open keep their -1 size); mode 2. False
    // when writing failed anywhere since Open, the close included; a file being written
    // then keeps its old content.
    bool Close();
    // Closes without finishing: a file being written keeps its old content.
    void Abandon();

    // The single chunk operation. op: OP_BEGIN, OP_END, OP_WHOLE, OP_RAW. Writing: size
    // bytes of data. Reading a raw or kind-0 whole chunk: data receives at most size
    // bytes (a longer payload is cut, the rest skipped); the other kinds fill target.
    ChunkSaver& Process(int32_t op, const char* tag, int32_t size, void* data, void* target = nullptr,
                        int32_t kind = KIND_RAW);

    ChunkSaver& BeginChunk(const char* tag);
    // The value is the chunk's first 4 payload bytes; on reading it is not scanned as a
    // child, and it stays unchanged when the chunk is missing or too short.
    ChunkSaver& BeginChunkWithValue(const char* tag, int32_t& value);
    ChunkSaver& EndChunk(const char* tag);

    // Text and NUL; reading stores at most capacity - 1 characters and the NUL.
    ChunkSaver& SerializeString(const char* tag, char* buffer, size_t capacity);
    template <size_t N> ChunkSaver& SerializeString(const char* tag, char (&buffer)[N])
    {
        return SerializeString(tag, buffer, N);
    }
    // As SerializeString through a pointer to a buffer of capacity bytes.
    ChunkSaver& SerializeStringPointer(const char* tag, char** text, size_t capacity);
    // 16-bit text and 16-bit NUL; capacity in characters.
    ChunkSaver& SerializeWideStringBuffer(const char* tag, char16_t* buffer, size_t capacity);
    template <size_t N> ChunkSaver& SerializeWideStringBuffer(const char* tag, char16_t (&buffer)[N])
    {
        return SerializeWideStringBuffer(tag, buffer, N);
    }
    // An owned heap text (CTextProperty's allocator); null is a chunk of size 0.
    ChunkSaver& SerializeHeapString(const char* tag, char** text);
    // An owned heap 16-bit text (new[] / delete[]); null is a chunk of size 0.
    ChunkSaver& SerializeWideString(const char* tag, char16_t** text);
    ChunkSaver& SerializeObjectRef(const char* tag, CBaseObject** ref);
    ChunkSaver& SerializeObjectHandle(const char* tag, CObjectHandle& handle);
    ChunkSaver& SerializeObjectValuePair(const char* tag, ChunkObjectValuePair& pair);
    ChunkSaver& SerializeTypedValue(const char* tag, CTypedValue& value);
    ChunkSaver& SerializeFloatArray(const char* tag, ChunkFloatArray& array);
    ChunkSaver& SerializePooledName(const char* tag, int32_t& nameId);
    ChunkSaver& SerializeTemplateRef(const char* tag, CBaseTemplate** ref);
    // Writes the path without its first strlen(prefix) characters; reads prefix + the
    // stored text, or the empty path when the text is empty or the chunk missing.
    ChunkSaver& SerializeRelativePath(const char* tag, char* path, size_t capacity, const char* prefix);
    template <size_t N>
    ChunkSaver& SerializeRelativePath(const char* tag, char (&path)[N], const char* prefix)
    {
        return SerializeRelativePath(tag, path, N, prefix);
    }
    // As SerializeRelativePath for an owned heap text: null for an empty or missing chunk.
    ChunkSaver& SerializeRelativeHeapPath(const char* tag, char** path, const char* prefix);

    // 0 writing, 1 reading, 2 closed: the direction every serializer asks for.
    int32_t GetMode() const { return m_mode; }
    // Reading, and the innermost open chunk was not found.
    bool IsChunkMissing() const;
    // Index of the innermost open chunk; -1 at the root level.
    int32_t GetDepth() const { return static_cast<int32_t>(m_stack.size()) - 1; }
    // Payload size of the chunk the last lookup found.
    int32_t GetLastFoundSize() const { return m_lastFoundSize; }

    // --- Bounding counts read from a file ---
    // Reading: the bytes from the read position to the end of the innermost open chunk
    // (of the file at the root level); 0 in any other mode. A count of records read from
    // the file can be no larger than these bytes over the least bytes a record takes.
    int64_t GetBytesLeft() const;
    // Reading: the offset of the read position in the input. A chunk looked up by tag may
    // lie before it (siblings are found in any order); readers of repeated chunks compare.
    int64_t GetReadPosition() const { return m_position; }

    // Object ids at or above the limit read as none; 0 in a fresh instance.
    void SetIdLimit(int32_t limit) { m_idLimit = limit; }
    int32_t GetIdLimit() const { return m_idLimit; }

    // The compressed mode: the chunk file is a compressed stream file. Takes effect at the
    // next Open.
    void SetCompressed(bool compressed) { m_compressed = compressed; }
    bool IsCompressed() const { return m_compressed; }

    // The pending references and the objects created while loading; they outlive Close.
    CDynArray<ChunkFixup>& GetFixups() { return m_fixups; }
    CDynArray<ChunkLoadedObject>& GetLoadedObjects() { return m_loadedObjects; }
    void AddLoadedObject(CBaseObject* object, bool needsRelink);
    // Frees the fix-up list, the loaded-objects list and the payload buffer.
    void ReleaseLoadState();

    const char* GetFileName() const { return m_fileName.c_str(); }

    // Writes (mode 0) or reads (mode 1) the savegame "%s\\%s.savegame" of the save name in
    // the current-save folder, with the script state beside it (scene/SavegameProcedure.cpp). False
    // when the name is refused, the file cannot be opened or is damaged (nothing changed),
    // the scene it needs cannot be loaded, or a save could not be written (the previous
    // savegame kept).
    bool SerializeSaveGame(int32_t mode, CGameTime& gameTime, const char* saveName);

private:
    struct OpenChunk
    {
        // Writing: position of the size field. Reading: first payload byte.
        int64_t start;
        bool missing;
        int32_t size;
    };

    // Writing.
    void WriteBytes(const void* data, size_t size);
    void WriteInt(int32_t value);
    void PatchInt(int64_t position, int32_t value);
    bool FlushWrites();
    bool SinkWrite(const void* data, size_t size);
    bool SinkSeek(int64_t position);
    int64_t WritePosition() const { return m_writeStart + static_cast<int64_t>(m_writeBuffer.size()); }
    bool FinishCompressedWrite();

    // Reading.
    bool ReadBytes(void* data, size_t size);
    bool SeekTo(int64_t position);
    bool IsInnermostMissing() const;
    void InnermostBounds(int64_t& start, int64_t& end) const;
    bool Lookup(uint32_t tag);
    bool ReadHeader(int64_t position, uint32_t& tag, int32_t& size);
    void ReportDamage(const char* what, int64_t position);
    void ReadWhole(const char* tag, int32_t size, void* data, void* target, int32_t kind);
    bool ReadPayload(int32_t size);
    int32_t ReadId(const uint8_t* bytes) const;
    void QueueFixup(void* destination, int32_t id, int32_t kind);

    void CloseFiles();
    bool IsWriting() const { return m_output || m_temporaryFile || m_memoryOut; }
    bool IsReading() const { return m_input || m_readFromMemory; }

    // Writing a typed value's or reference's id: the object's id when it is one of the
    // scene's objects, else -1.
    static int32_t IdOfValidObject(const CBaseObject* object);

    std::unique_ptr<CInputFile> m_input;
    std::unique_ptr<COutputFile> m_output;
    std::vector<OpenChunk> m_stack;
    int32_t m_lastFoundSize = 0;
    int32_t m_mode = MODE_CLOSED;
    czFile m_compressedInput = nullptr;
    std::string m_temporaryPath;
    std::string m_fileName;
    std::string m_extension;
    std::string m_location;
    bool m_compressed = false;
    int32_t m_idLimit = 0;
    CDynArray<ChunkFixup> m_fixups;
    std::vector<uint8_t> m_payload;
    CDynArray<ChunkLoadedObject> m_loadedObjects;

    // Bytes read by the last whole-chunk delivery of kind 0; -1 when nothing was read.
    int64_t m_lastDelivered = -1;
    // Reading: position and size of the file (the unpacked size when compressed).
    int64_t m_position = 0;
    int64_t m_fileSize = 0;
    bool m_damageReported = false;
    // Writing: the bytes not yet handed to the file, which begin at m_writeStart. Sizes of
    // chunks that end while their header is still here are patched in memory.
    std::vector<uint8_t> m_writeBuffer;
    int64_t m_writeStart = 0;
    FILE* m_temporaryFile = nullptr;
    bool m_writeFailed = false;
    // Writing to memory: the caller's buffer and the place of the next byte in it.
    std::vector<uint8_t>* m_memoryOut = nullptr;
    int64_t m_sinkPosition = 0;
    // Reading from memory: m_fileSize bytes at m_readData, the caller's buffer or
    // m_readCopy, an uncompressed file read whole at Open so that lookups never seek.
    bool m_readFromMemory = false;
    const uint8_t* m_readData = nullptr;
    std::unique_ptr<uint8_t[]> m_readCopy;
};

extern ChunkSaver gChunkSaver;

// A fixed-width text read back from a raw chunk need not end inside its field (a damaged
// or foreign savegame); later readers would then run past the field. Forces the field's
// last byte to zero and logs when it was not zero. True when it already was.
bool EndStoredText(char* text, size_t width, const char* variable, const char* tag);
