// ChunkSaver: writing through a patchable buffer, reading with every stored size checked
// against the open parent chunk and the file before it is trusted. A chunk whose size
// does not fit is damaged: it counts as missing and the damage is logged once per file.
#include "files/ChunkSaver.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/NamePool.h"
#include "core/TypedValue.h"
#include "files/CzFile.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "platform/LocalFiles.h"
#include "platform/SafeReplace.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// WriteBytes and ReadBytes move floats and 16-bit characters as raw memory, with no byte swap.
// Integers that go through PutLeI32 and GetLeI32 do not depend on this.
static_assert(std::endian::native == std::endian::little, "chunk payloads are copied as little-endian");

ChunkSaver gChunkSaver;

namespace chunksaver
{
// Borrowed, not owned. While it is null, object references are written as id -1 and template
// references as an empty name.
const IChunkObjectResolver* gObjectResolver = nullptr;
} // namespace chunksaver

// The resolver has to stay alive for as long as it is set, because the pointer is used again on
// later saves and loads.
void ChunkSaver::SetObjectResolver(const IChunkObjectResolver* resolver)
{
    chunksaver::gObjectResolver = resolver;
}

const IChunkObjectResolver* ChunkSaver::GetObjectResolver()
{
    return chunksaver::gObjectResolver;
}

namespace chunksaver
{

// Bytes kept back before they go to the file; chunk sizes inside them are patched here.
constexpr size_t kWriteBufferSize = 65536;
// Uncompressed files up to this size are read whole when opened.
constexpr int64_t kWholeReadLimit = int64_t(256) << 20;
// Block size of the copy into a compressed stream.
constexpr size_t kCompressBlock = 20000;
// Template names travel through a stack buffer of this size, so a name longer than 511 characters
// is cut.
constexpr size_t kTemplateNameSize = 512;
constexpr size_t kRelativePathSize = 1024;

// Packs up to four characters with the first in the lowest byte: "ABCD" gives 0x44434241, and
// WriteInt then puts the letters into the file in reading order. A shorter tag is padded with
// zeros, a longer one is cut at four, and null gives 0.
uint32_t TagValue(const char* tag)
{
    uint8_t bytes[4] = {};
    if (tag)
    {
        for (int i = 0; i < 4 && tag[i]; ++i)
            bytes[i] = static_cast<uint8_t>(tag[i]);
    }
    return GetLe32(bytes);
}

// Counts 16-bit units without the terminator, so callers double the result to get bytes. The text
// must not be null.
size_t WideLength(const char16_t* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

} // namespace chunksaver

ChunkSaver::ChunkSaver() = default;

ChunkSaver::~ChunkSaver()
{
    // A file still open for writing is completed here, and the result is lost. Call Close first to
    // learn whether it worked, or Abandon to drop the file.
    Close();
    ReleaseLoadState();
}

// ---------------------------------------------------------------------------------------
// Opening and closing

bool ChunkSaver::Open(int32_t mode, const char* name, const char* extension, const char* location)
{
    // The names are copied because a compressed write resolves its target path only in
    // FinishCompressedWrite, long after the caller's strings may be gone.
    m_fileName = name ? name : "";
    m_extension = extension ? extension : "";
    m_location = location ? location : "";
    m_mode = mode;
    // Opening over a file that is still being written discards that file. Only Close completes it.
    CloseFiles();
    // Entries of an earlier file would patch or bound the wrong bytes of this one.
    m_stack.clear();
    m_damageReported = false;
    m_writeFailed = false;
    if (!name)
        return false;

    if (mode == MODE_WRITE)
    {
        m_writeBuffer.clear();
        m_writeBuffer.reserve(chunksaver::kWriteBufferSize);
        m_writeStart = 0;
        // Chunk sizes are patched by seeking back, so a compressed file is first gathered unpacked
        // in a temporary file and packed in one pass on Close. m_compressed is read here and must
        // be set before Open.
        if (m_compressed)
        {
            m_temporaryFile = platform::CreateTemporaryFile("chksav", gProgramFolder, m_temporaryPath);
            return m_temporaryFile != nullptr;
        }
        m_output = std::make_unique<COutputFile>();
        if (!m_output->Open(name, true, extension, location))
        {
            m_output.reset();
            return false;
        }
        return true;
    }
    if (mode != MODE_READ)
        return false;

    m_input = std::make_unique<CInputFile>();
    if (!m_input->Open(name, true, extension, location))
    {
        m_input.reset();
        return false;
    }
    m_position = 0;
    m_fileSize = m_input->GetSize();
    // The limit is 268,435,456 bytes, which also keeps the size within the uint32_t that Read
    // takes. A negative size skips this path.
    if (!m_compressed && m_fileSize >= 0 && m_fileSize <= chunksaver::kWholeReadLimit)
    {
        // Read whole: lookups then step over siblings in memory instead of seeking.
        // Left uninitialised: the read fills it whole or the copy is dropped.
        m_readCopy = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(m_fileSize) + 1);
        if (m_fileSize == 0 || m_input->Read(m_readCopy.get(), static_cast<uint32_t>(m_fileSize)))
        {
            m_input.reset();
            m_readData = m_readCopy.get();
            m_readFromMemory = true;
            return true;
        }
        // A file that does not read whole is read as it goes, reporting where it fails.
        m_readCopy.reset();
        m_input->Seek(0, 0);
    }
    if (m_compressed)
    {
        // Only local files have a descriptor to attach the stream to.
        m_compressedInput = czdopen(platform::DuplicateFileDescriptor(m_input->GetFile()), "rb");
        if (!m_compressedInput)
        {
            m_input.reset();
            return false;
        }
        // Replaces the size taken from m_input. Top-level lookups and SeekTo use this value as
        // their limit.
        m_fileSize = czstoredsize(m_compressedInput);
    }
    return true;
}

// The vector is borrowed in both modes and must outlive the session. When reading it must not be
// resized either, since m_readData points straight into it. When writing, the bytes may sit in
// m_writeBuffer until Close, so the vector is complete only after that.
bool ChunkSaver::OpenMemory(int32_t mode, std::vector<uint8_t>& buffer)
{
    m_fileName = "(memory)";
    m_extension.clear();
    m_location.clear();
    m_mode = mode;
    CloseFiles();
    m_stack.clear();
    m_damageReported = false;
    m_writeFailed = false;
    if (mode == MODE_WRITE)
    {
        buffer.clear();
        m_writeBuffer.clear();
        m_writeStart = 0;
        m_memoryOut = &buffer;
        m_sinkPosition = 0;
        return true;
    }
    if (mode != MODE_READ)
        return false;
    m_readData = buffer.data();
    m_readFromMemory = true;
    m_position = 0;
    m_fileSize = static_cast<int64_t>(buffer.size());
    return true;
}

bool ChunkSaver::Close()
{
    bool ok = true;
    if (IsWriting())
    {
        // The flush comes first so that the last buffered bytes reach the sink before it is closed
        // or packed. m_writeFailed is tested as well, because flushing an empty buffer returns
        // true even after an earlier write has failed.
        ok = FlushWrites() && !m_writeFailed;
        // The file takes its target's place only when whole; otherwise the old one stays.
        if (m_output)
            ok = ok && m_output->Close();
        if (m_temporaryFile)
            ok = ok && FinishCompressedWrite();
        if (!ok)
            ConsolePrint(COLOR_RED, "Error - ChunkSaver could not write %s\n", m_fileName.c_str());
    }
    // If anything failed, m_output has not been closed, and CloseFiles discards it here.
    CloseFiles();
    m_mode = MODE_CLOSED;
    return ok;
}

// Ends the session without flushing, so file output is dropped. A memory target keeps whatever had
// already been flushed into its vector.
void ChunkSaver::Abandon()
{
    CloseFiles();
    m_mode = MODE_CLOSED;
}

// Releases each possible source and sink, whichever of them is in use. An output or temporary file
// that is still here is thrown away, which is why Close does its finishing work before calling
// this. The chunk stack, fixups and loaded objects are left alone.
void ChunkSaver::CloseFiles()
{
    m_memoryOut = nullptr;
    m_readFromMemory = false;
    m_readData = nullptr;
    m_readCopy.reset();
    if (m_output)
        m_output->Discard();
    m_output.reset();
    if (m_temporaryFile)
    {
        // Closed before it is deleted, since some platforms refuse to delete a file that is still
        // open.
        std::fclose(m_temporaryFile);
        m_temporaryFile = nullptr;
        platform::DeleteLocalFile(m_temporaryPath);
        m_temporaryPath.clear();
    }
    if (m_compressedInput)
    {
        czclose(m_compressedInput);
        m_compressedInput = nullptr;
    }
    m_input.reset();
    m_writeBuffer.clear();
}

bool ChunkSaver::FinishCompressedWrite()
{
    // Open stored missing names as empty strings, so empty ones are turned back into null for the
    // resolver.
    const CIString path =
        gFileSystem.ResolvePath(m_fileName.c_str(), m_extension.empty() ? nullptr : m_extension.c_str(),
                                m_location.empty() ? nullptr : m_location.c_str());
    // A plain file is replaced only once the packed bytes are whole; a device or a link
    // is written where it is.
    CIString localPath;
    platform::SafeReplacement target;
    if (!gFileSystem.GetLocalWritePath(path, localPath))
        return false;
    int descriptor = -1;
    if (platform::IsReplaceableTarget(localPath.str()))
    {
        if (target.Begin(localPath.str()))
            descriptor = target.DuplicateDescriptor();
    }
    else if (FILE* direct = gFileSystem.OpenWrite(path, true))
    {
        // The packed stream gets a descriptor of its own, so closing the plain stream on the next
        // line does not close it too.
        descriptor = platform::DuplicateFileDescriptor(direct);
        std::fclose(direct);
    }
    czFile packed = czdopen(descriptor, "wb");
    if (!packed)
        return false;
    // The temporary file was being written until now. C streams need a flush or a seek between
    // writing and reading, and the copy has to start at the first byte.
    bool ok = std::fflush(m_temporaryFile) == 0 && std::fseek(m_temporaryFile, 0, SEEK_SET) == 0;
    std::vector<char> block(chunksaver::kCompressBlock);
    while (ok)
    {
        // A short read ends the loop: 45000 bytes arrive as 20000, 20000 and 5000. With exactly
        // 40000 the third read returns 0 and nothing more is written. ferror tells a real end of
        // file from a failed read.
        const size_t got = std::fread(block.data(), 1, block.size(), m_temporaryFile);
        if (got > 0 && czwrite(packed, block.data(), static_cast<unsigned>(got)) != static_cast<int>(got))
            ok = false;
        if (got < block.size())
        {
            ok = ok && std::ferror(m_temporaryFile) == 0;
            break;
        }
    }
    // czclose stands on the left so that it runs even after a failed copy. Its result counts
    // because the last packed bytes may go out only at this point.
    ok = czclose(packed) == 0 && ok;
    // An inactive target means the bytes went straight to the destination, so there is nothing to
    // swap in.
    if (!target.IsActive())
        return ok;
    // Must come before Commit, so that an incomplete file is not put in the target's place.
    if (!ok)
        target.MarkFailed();
    return target.Commit() && ok;
}

// Records the pointer without taking ownership. ReleaseLoadState drops the entries and does not
// delete the objects.
void ChunkSaver::AddLoadedObject(CBaseObject* object, bool needsRelink)
{
    const int32_t at = m_loadedObjects.Add(1, false, true);
    m_loadedObjects[at] = ChunkLoadedObject{object, static_cast<uint8_t>(needsRelink ? 1 : 0)};
}

// Close does not call this, so fixups and loaded objects outlive the file and can still be worked
// through after it is closed.
void ChunkSaver::ReleaseLoadState()
{
    m_fixups.RemoveAll();
    m_loadedObjects.RemoveAll();
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity of
    // the largest payload read.
    std::vector<uint8_t>().swap(m_payload);
}

bool ChunkSaver::IsChunkMissing() const
{
    return m_mode != MODE_WRITE && !m_stack.empty() && m_stack.back().missing;
}

// ---------------------------------------------------------------------------------------
// Writing

bool ChunkSaver::SinkWrite(const void* data, size_t size)
{
    if (size == 0)
        return true;
    if (m_memoryOut)
    {
        const size_t at = static_cast<size_t>(m_sinkPosition);
        // The vector grows only when writing past its end. Patching 4 bytes at offset 4 of a
        // 100-byte vector leaves it at 100, while 20 bytes written at offset 100 make it 120.
        if (m_memoryOut->size() < at + size)
            m_memoryOut->resize(at + size);
        std::memcpy(m_memoryOut->data() + at, data, size);
        m_sinkPosition += static_cast<int64_t>(size);
        return true;
    }
    if (m_output)
        return m_output->Write(data, static_cast<uint32_t>(size));
    return m_temporaryFile && std::fwrite(data, 1, size, m_temporaryFile) == size;
}

bool ChunkSaver::SinkSeek(int64_t position)
{
    // Offsets are passed on as 32-bit values. Once flushed output goes past 2,147,483,647 bytes, a
    // size that has left the buffer can no longer be patched, and PatchInt marks the write as
    // failed.
    if (position > std::numeric_limits<int32_t>::max())
        return false;
    if (m_memoryOut)
    {
        if (position < 0 || position > static_cast<int64_t>(m_memoryOut->size()))
            return false;
        m_sinkPosition = position;
        return true;
    }
    if (m_output)
        return m_output->Seek(static_cast<int32_t>(position), 0);
    return m_temporaryFile && std::fseek(m_temporaryFile, static_cast<long>(position), SEEK_SET) == 0;
}

bool ChunkSaver::FlushWrites()
{
    if (m_writeBuffer.empty())
        return true;
    if (!SinkWrite(m_writeBuffer.data(), m_writeBuffer.size()))
        m_writeFailed = true;
    // Advances even after a failure, so later positions stay consistent and PatchInt's offsets
    // into the buffer remain in range until Close reports the error.
    m_writeStart += static_cast<int64_t>(m_writeBuffer.size());
    m_writeBuffer.clear();
    return !m_writeFailed;
}

void ChunkSaver::WriteBytes(const void* data, size_t size)
{
    if (size == 0)
        return;
    // A block is not split between buffer and sink. With 65530 bytes held, 4 more still fit, but
    // 10 more flush first and then start a new buffer.
    if (m_writeBuffer.size() + size > chunksaver::kWriteBufferSize)
        FlushWrites();
    // The buffer is empty by now, either flushed just above or never filled, so writing directly
    // keeps the bytes in order.
    if (size >= chunksaver::kWriteBufferSize)
    {
        if (!SinkWrite(data, size))
            m_writeFailed = true;
        m_writeStart += static_cast<int64_t>(size);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_writeBuffer.insert(m_writeBuffer.end(), bytes, bytes + size);
}

void ChunkSaver::WriteInt(int32_t value)
{
    uint8_t bytes[4];
    PutLeI32(bytes, value);
    WriteBytes(bytes, sizeof(bytes));
}

// Overwrites four bytes written earlier by one WriteInt. WriteBytes keeps such a field in one
// piece, so it lies either wholly in the buffer or wholly in the sink.
void ChunkSaver::PatchInt(int64_t position, int32_t value)
{
    uint8_t bytes[4];
    PutLeI32(bytes, value);
    if (position >= m_writeStart)
    {
        // With m_writeStart at 65536, a size field at 70000 is at buffer offset 4464.
        std::memcpy(m_writeBuffer.data() + (position - m_writeStart), bytes, sizeof(bytes));
        return;
    }
    // After the flush m_writeStart is the end of what has been written. The last seek returns
    // there; without it the next flush would overwrite the bytes just behind the patched field.
    FlushWrites();
    if (!SinkSeek(position) || !SinkWrite(bytes, sizeof(bytes)) || !SinkSeek(m_writeStart))
        m_writeFailed = true;
}

// ---------------------------------------------------------------------------------------
// Reading

bool ChunkSaver::ReadBytes(void* data, size_t size)
{
    if (size == 0)
        return true;
    if (m_readFromMemory)
    {
        // Compares against the bytes that remain instead of adding to the position, so a huge size
        // cannot overflow the sum.
        if (m_position >= 0 && static_cast<int64_t>(size) <= m_fileSize - m_position)
        {
            std::memcpy(data, m_readData + m_position, size);
            m_position += static_cast<int64_t>(size);
            return true;
        }
        // As a file read: what was there is consumed, and the damage reported.
        m_position = m_fileSize;
        ReportDamage("could not read", m_position);
        return false;
    }
    bool ok;
    if (m_compressedInput)
        ok = czread(m_compressedInput, data, static_cast<unsigned>(size)) == static_cast<int>(size);
    else
        ok = m_input->Read(data, static_cast<uint32_t>(size));
    if (ok)
    {
        m_position += static_cast<int64_t>(size);
        return true;
    }
    // Where a failed read left the file is not known: ask.
    m_position = m_compressedInput ? cztell(m_compressedInput) : m_input->Tell();
    ReportDamage("could not read", m_position);
    return false;
}

bool ChunkSaver::SeekTo(int64_t position)
{
    // Reading in file order ends here without touching the file, which matters most for a
    // compressed stream, where seeking is slow.
    if (position == m_position)
        return true;
    // The end of the file itself is a valid position, reached after the last chunk has been read.
    if (position < 0 || position > m_fileSize)
        return false;
    if (m_readFromMemory)
    {
        m_position = position;
        return true;
    }
    bool ok;
    if (m_compressedInput)
        ok = czseek(m_compressedInput, static_cast<long>(position), SEEK_SET) == static_cast<long>(position);
    else
        ok = m_input->Seek(static_cast<int32_t>(position), 0);
    if (ok)
        m_position = position;
    else
        m_position = m_compressedInput ? cztell(m_compressedInput) : m_input->Tell();
    return ok;
}

bool ChunkSaver::IsInnermostMissing() const
{
    return !m_stack.empty() && m_stack.back().missing;
}

// Gives the range in which the next chunk or raw read must lie. With no chunk open it is the whole
// file, and for a missing chunk it is 0 to 0.
void ChunkSaver::InnermostBounds(int64_t& start, int64_t& end) const
{
    if (m_stack.empty())
    {
        start = 0;
        end = m_fileSize;
        return;
    }
    start = m_stack.back().start;
    end = start + m_stack.back().size;
}

// --- Bounding counts read from a file ---
int64_t ChunkSaver::GetBytesLeft() const
{
    // Check a stored count against this before allocating: with 28 bytes left, at most 7 four-byte
    // items can follow. Inside a missing chunk the result is 0.
    if (m_mode != MODE_READ)
        return 0;
    int64_t start = 0;
    int64_t end = 0;
    InnermostBounds(start, end);
    return end > m_position ? end - m_position : 0;
}

void ChunkSaver::ReportDamage(const char* what, int64_t position)
{
    if (m_damageReported)
        return;
    m_damageReported = true;
    ConsolePrint(COLOR_RED, "Error - ChunkSaver %s in %s at offset %lld; the rest of that chunk is skipped\n",
                 what, m_fileName.c_str(), static_cast<long long>(position));
}

// Reads the tag and then the signed payload size, 8 bytes in all, and leaves the position on the
// payload. The size is not checked here; Lookup does that.
bool ChunkSaver::ReadHeader(int64_t position, uint32_t& tag, int32_t& size)
{
    uint8_t header[8];
    if (!SeekTo(position) || !ReadBytes(header, sizeof(header)))
        return false;
    tag = GetLe32(header);
    size = GetLeI32(header + 4);
    return true;
}

// Finds a direct child of the open chunk. On success the position is at its payload and
// m_lastFoundSize holds its size. Otherwise the position is put back, so a missing chunk does not
// disturb the reads that follow.
bool ChunkSaver::Lookup(uint32_t tag)
{
    int64_t start;
    int64_t end;
    InnermostBounds(start, end);
    const int64_t remembered = m_position;
    uint32_t storedTag = 0;
    int32_t storedSize = 0;

    // Files are read in the order they were written: the chunk asked for is usually the
    // next one.
    if (remembered >= start && remembered + 8 <= end && ReadHeader(remembered, storedTag, storedSize) &&
        storedTag == tag)
    {
        // ReadHeader has already moved past the header, so this is the room for the payload. In a
        // parent ending at 140, a header at 120 leaves 12 bytes, and a stored size of 13 is
        // damage.
        if (storedSize >= 0 && storedSize <= end - m_position)
        {
            m_lastFoundSize = storedSize;
            return true;
        }
        ReportDamage("found a damaged chunk size", remembered);
        SeekTo(remembered);
        return false;
    }

    if (m_compressedInput)
        ConsolePrint(COLOR_YELLOW, "Performance warning: Used fseek in zipped file.");
    // Siblings in any order: step from the parent's start over each chunk by its size.
    int64_t at = start;
    // Each step moves at least the 8 header bytes, so even empty chunks cannot stall the loop.
    // Ending exactly at the parent's end is the normal "not found" and is not reported.
    while (at < end)
    {
        // Between one and seven bytes left over cannot hold a header and count as damage.
        if (at + 8 > end || !ReadHeader(at, storedTag, storedSize))
        {
            ReportDamage("found a damaged chunk header", at);
            break;
        }
        if (storedSize < 0 || storedSize > end - m_position)
        {
            ReportDamage("found a damaged chunk size", at);
            break;
        }
        if (storedTag == tag)
        {
            m_lastFoundSize = storedSize;
            return true;
        }
        // A chunk at 100 with 12 payload bytes has its payload at 108 and its next sibling at 120.
        at = m_position + storedSize;
    }
    SeekTo(remembered);
    return false;
}

// m_payload is shared scratch space, overwritten by the next payload. Lookup has already checked
// the stored size against the parent, so a damaged file cannot force a huge allocation here.
bool ChunkSaver::ReadPayload(int32_t size)
{
    m_payload.resize(static_cast<size_t>(size));
    return ReadBytes(m_payload.data(), static_cast<size_t>(size));
}

// Turns ids outside 0 to m_idLimit - 1 into -1, so later code has one value to test for "no
// object".
int32_t ChunkSaver::ReadId(const uint8_t* bytes) const
{
    const int32_t id = GetLeI32(bytes);
    return (id < 0 || id >= m_idLimit) ? -1 : id;
}

// Keeps the raw address of the destination, so that memory must not move or be freed until the
// fixup has been applied or dropped.
void ChunkSaver::QueueFixup(void* destination, int32_t id, int32_t kind)
{
    const int32_t at = m_fixups.Add(1, false, true);
    m_fixups[at] = ChunkFixup{destination, id, kind};
}

// Reads one complete chunk and steps past it. If the chunk is missing, the caller's data stays as
// it was and m_lastDelivered remains -1.
void ChunkSaver::ReadWhole(const char* tag, int32_t size, void* data, void* target, int32_t kind)
{
    if (IsInnermostMissing() || !Lookup(chunksaver::TagValue(tag)))
        return;
    const int32_t stored = m_lastFoundSize;
    // Taken before anything is read, so the closing SeekTo lands on the next sibling however much
    // the case below consumes.
    const int64_t payloadEnd = m_position + stored;
    switch (kind)
    {
    case KIND_HEAP_TEXT:
    {
        char** text = static_cast<char**>(target);
        if (!text)
            break;
        // The old text stays when the payload cannot be read.
        if (stored == 0)
            CTextProperty::FreeText(*text);
        else if (ReadPayload(stored))
        {
            // Ends a text whose stored bytes lack a terminator.
            m_payload.push_back(0);
            CTextProperty::AssignText(*text, reinterpret_cast<const char*>(m_payload.data()));
        }
        break;
    }
    case KIND_ID_ARRAY:
    {
        auto* ids = static_cast<CDynArray<CBaseObject*>*>(target);
        if (!ids)
            break;
        // Emptied before the payload is looked at, so a chunk that is present but empty or
        // unreadable leaves an empty array.
        ids->RemoveAll();
        // Trailing bytes that do not make a whole id are ignored: 14 bytes give 3 ids.
        const int32_t count = stored / 4;
        if (count == 0 || !ReadPayload(count * 4))
            break;
        // The elements must all exist before their addresses are queued. Growing the array between
        // fixups could move it and leave the earlier addresses dangling.
        ids->SetCapacity(count);
        ids->Add(count, true, false);
        for (int32_t i = 0; i < count; ++i)
            QueueFixup(&(*ids)[i], ReadId(m_payload.data() + i * 4), FIXUP_OBJECT_POINTER);
        break;
    }
    case KIND_FLOAT_ARRAY:
    {
        auto* array = static_cast<ChunkFloatArray*>(target);
        if (!array || !array->data || array->count <= 0)
            break;
        // Neither side is overrun. With 40 stored bytes and room for 6 floats, 6 are read and 16
        // bytes skipped; with 24 stored bytes and room for 10, the last 4 keep their values.
        const int32_t count = std::min(stored / 4, array->count);
        ReadBytes(array->data, static_cast<size_t>(count) * 4);
        break;
    }
    case KIND_OBJECT_REF:
    case KIND_OBJECT_HANDLE:
    {
        // Only the id is read. The target keeps its old content until the queued fixup is applied.
        if (!target || stored < 4 || !ReadPayload(4))
            break;
        QueueFixup(target, ReadId(m_payload.data()),
                   kind == KIND_OBJECT_REF ? FIXUP_OBJECT_POINTER : FIXUP_OBJECT_HANDLE);
        break;
    }
    case KIND_OBJECT_VALUE_PAIR:
    {
        auto* pair = static_cast<ChunkObjectValuePair*>(target);
        if (!pair || stored < 8 || !ReadPayload(8))
            break;
        // The value is final now, while the object beside it waits for its fixup.
        pair->value = GetLeI32(m_payload.data() + 4);
        QueueFixup(pair, ReadId(m_payload.data()), FIXUP_OBJECT_VALUE_PAIR);
        break;
    }
    case KIND_TYPED_VALUE:
    {
        auto* value = static_cast<CTypedValue*>(target);
        // Unset and default values are stored as the kind alone in 4 bytes. The other kinds need a
        // second word, and without it they are reported as damaged below.
        if (!value || stored < 4 || !ReadPayload(stored >= 8 ? 8 : 4))
            break;
        const int32_t storedKind = GetLeI32(m_payload.data());
        const bool hasWord = stored >= 8;
        if (storedKind == CTypedValue::KIND_UNSET)
            value->SetUnset();
        else if (storedKind == CTypedValue::KIND_DEF_VALUE)
            value->kind = CTypedValue::KIND_DEF_VALUE;
        else if ((storedKind == CTypedValue::KIND_NUMBER || storedKind == CTypedValue::KIND_CONSTANT) &&
                 hasWord)
        {
            value->number = GetLeI32(m_payload.data() + 4);
            value->kind = storedKind;
        }
        else if (CTypedValue::IsObjectKind(storedKind) && hasWord)
        {
            // An id that is out of range makes the value unset at once, so no fixup is queued for
            // it.
            const int32_t id = ReadId(m_payload.data() + 4);
            if (id < 0)
                value->SetUnset();
            else
                QueueFixup(value, id, FIXUP_TYPED_VALUE);
        }
        else
            ReportDamage("found a damaged typed value", m_position - 4);
        break;
    }
    case KIND_POOLED_NAME:
    {
        auto* nameId = static_cast<int32_t*>(target);
        if (!nameId || !ReadPayload(stored))
            break;
        m_payload.push_back(0);
        gNamePool.AssignName(*nameId, reinterpret_cast<const char*>(m_payload.data()));
        break;
    }
    case KIND_WIDE_HEAP_TEXT:
    {
        char16_t** text = static_cast<char16_t**>(target);
        if (!text)
            break;
        // An odd last byte is dropped: 7 bytes give 3 characters. With no characters the copy
        // stays null and the caller's text becomes null.
        const int32_t count = stored / 2;
        std::unique_ptr<char16_t[]> copy;
        if (count > 0)
        {
            copy.reset(new char16_t[static_cast<size_t>(count) + 1]);
            // Leaving before the delete below keeps the old text when the read fails.
            if (!ReadBytes(copy.get(), static_cast<size_t>(count) * 2))
                break;
            copy[static_cast<size_t>(count)] = 0;
        }
        // The old text must have come from new[] or be null. The caller owns the new one and must
        // release it with delete[].
        delete[] * text;
        *text = copy.release();
        break;
    }
    default:
    {
        if (!data || size <= 0)
            break;
        // Never past the caller's buffer: a longer payload is cut and the rest skipped.
        const int32_t count = std::min(stored, size);
        // Set only after a successful read, so the string functions know whether and where to put
        // a terminator.
        if (ReadBytes(data, static_cast<size_t>(count)))
            m_lastDelivered = count;
        break;
    }
    }
    // Skips whatever was not consumed and also recovers from a failed read. The next sibling then
    // starts here, which is where Lookup tries first.
    SeekTo(payloadEnd);
}

// ---------------------------------------------------------------------------------------
// The single chunk operation

ChunkSaver& ChunkSaver::Process(int32_t op, const char* tag, int32_t size, void* data, void* target,
                                int32_t kind)
{
    // Cleared for each operation, so -1 tells the caller that no bytes reached its buffer.
    m_lastDelivered = -1;
    // The mode alone does not prove that a file is open, since a failed Open leaves m_mode set.
    if (m_mode == MODE_WRITE && IsWriting())
    {
        switch (op)
        {
        case OP_BEGIN:
            WriteInt(static_cast<int32_t>(chunksaver::TagValue(tag)));
            // Placeholder for the size, patched by the matching OP_END.
            WriteInt(-1);
            // When writing, start is the position of the size field. When reading, it is the first
            // payload byte.
            m_stack.push_back(OpenChunk{WritePosition() - 4, false, -1});
            break;
        case OP_END:
        {
            // An end without a matching begin is ignored.
            if (m_stack.empty())
                break;
            const int64_t start = m_stack.back().start;
            m_stack.pop_back();
            // The 4 bytes of the size field are not payload. A chunk begun at 0 has its size field
            // at 4; with 12 payload bytes the position is 20, and 20 - 4 - 4 = 12.
            const int64_t payload = WritePosition() - start - 4;
            if (payload > std::numeric_limits<int32_t>::max())
                m_writeFailed = true;
            else
                PatchInt(start, static_cast<int32_t>(payload));
            break;
        }
        case OP_WHOLE:
            // Size 0 with null data is allowed and writes an empty chunk, which is how null texts
            // are stored. Contradictory arguments write nothing.
            if (size < 0 || (size > 0 && !data))
                break;
            WriteInt(static_cast<int32_t>(chunksaver::TagValue(tag)));
            WriteInt(size);
            WriteBytes(data, static_cast<size_t>(size));
            break;
        // Raw bytes have no header of their own. They count toward the enclosing chunk, and the
        // reader must ask for them in the same order and sizes.
        case OP_RAW:
            if (size > 0 && data)
                WriteBytes(data, static_cast<size_t>(size));
            break;
        default:
            break;
        }
        return *this;
    }
    if (m_mode != MODE_READ || !IsReading())
        return *this;

    switch (op)
    {
    case OP_BEGIN:
        if (IsInnermostMissing())
        {
            // Everything inside a missing chunk is missing; the file is not touched.
            m_stack.push_back(OpenChunk{0, true, 0});
            break;
        }
        if (Lookup(chunksaver::TagValue(tag)))
            m_stack.push_back(OpenChunk{m_position, false, m_lastFoundSize});
        else
            m_stack.push_back(OpenChunk{0, true, 0});
        break;
    case OP_END:
        if (m_stack.empty())
            break;
        // Jumps to the chunk's end however much of it was read, so children the reader does not
        // know are skipped.
        if (!m_stack.back().missing)
            SeekTo(m_stack.back().start + m_stack.back().size);
        m_stack.pop_back();
        break;
    case OP_WHOLE:
        ReadWhole(tag, size, data, target, kind);
        break;
    case OP_RAW:
    {
        if (IsInnermostMissing() || !data || size <= 0)
            break;
        int64_t start;
        int64_t end;
        InnermostBounds(start, end);
        // Checked before reading, so a value that fits only in part is not half overwritten.
        if (m_position + size > end)
        {
            // Never across the chunk's end: the value stays, and the chunk is used up.
            ReportDamage("read past the end of a chunk", m_position);
            SeekTo(end);
            break;
        }
        ReadBytes(data, static_cast<size_t>(size));
        break;
    }
    default:
        break;
    }
    return *this;
}

// ---------------------------------------------------------------------------------------
// Typed operations

ChunkSaver& ChunkSaver::BeginChunk(const char* tag)
{
    return Process(OP_BEGIN, tag, 0, nullptr);
}

ChunkSaver& ChunkSaver::BeginChunkWithValue(const char* tag, int32_t& value)
{
    Process(OP_BEGIN, tag, 0, nullptr);
    // The value goes straight behind the chunk header and is counted in its payload when the chunk
    // ends.
    if (m_mode == MODE_WRITE)
        return Process(OP_RAW, nullptr, 4, &value);
    if (m_mode != MODE_READ || !IsReading() || m_stack.empty() || m_stack.back().missing)
        return *this;
    // An older chunk without its value keeps the variable as it is.
    if (m_stack.back().size >= 4)
    {
        Process(OP_RAW, nullptr, 4, &value);
        // Moves the start past the value so that Lookup does not take it for a child's header. The
        // size shrinks by the same 4 bytes, so the end stays put.
        m_stack.back().start += 4;
        m_stack.back().size -= 4;
    }
    return *this;
}

ChunkSaver& ChunkSaver::EndChunk(const char* tag)
{
    return Process(OP_END, tag, 0, nullptr);
}

ChunkSaver& ChunkSaver::SerializeString(const char* tag, char* buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return *this;
    if (m_mode == MODE_WRITE)
    {
        // Stops one short of the capacity so that buffer[length] is valid. With capacity 8, "abc"
        // gives length 3 and 4 bytes are written; eight characters without a zero give 7, and
        // those are written with a zero added.
        const size_t length = strnlen(buffer, capacity - 1);
        if (buffer[length] == 0)
            return Process(OP_WHOLE, tag, static_cast<int32_t>(length + 1), buffer);
        // A buffer without its terminator is written cut, never read past its end.
        m_payload.assign(buffer, buffer + length);
        m_payload.push_back(0);
        return Process(OP_WHOLE, tag, static_cast<int32_t>(length + 1), m_payload.data());
    }
    const int32_t room = capacity > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                             ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(capacity);
    Process(OP_WHOLE, tag, room, buffer);
    // With capacity 8, 4 delivered bytes put the zero at index 4, while 8 put it at index 7 over
    // the last character. Nothing delivered leaves the buffer as it was.
    if (m_lastDelivered >= 0)
        buffer[std::min(static_cast<size_t>(m_lastDelivered), capacity - 1)] = 0;
    return *this;
}

// Works on the buffer the pointer already refers to and does not allocate. A null pointer writes
// no chunk and reads nothing.
ChunkSaver& ChunkSaver::SerializeStringPointer(const char* tag, char** text, size_t capacity)
{
    if (!text || !*text)
        return *this;
    return SerializeString(tag, *text, capacity);
}

ChunkSaver& ChunkSaver::SerializeWideStringBuffer(const char* tag, char16_t* buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return *this;
    if (m_mode == MODE_WRITE)
    {
        // The capacity counts characters here, not bytes, and the last place is kept for the
        // terminator as in SerializeString.
        size_t length = 0;
        while (length + 1 < capacity && buffer[length])
            ++length;
        if (buffer[length] == 0)
            return Process(OP_WHOLE, tag, static_cast<int32_t>(length * 2 + 2), buffer);
        m_payload.resize(length * 2 + 2);
        std::memcpy(m_payload.data(), buffer, length * 2);
        m_payload[length * 2] = 0;
        m_payload[length * 2 + 1] = 0;
        return Process(OP_WHOLE, tag, static_cast<int32_t>(length * 2 + 2), m_payload.data());
    }
    const size_t bytes = std::min(capacity * 2, static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    Process(OP_WHOLE, tag, static_cast<int32_t>(bytes), buffer);
    // Delivered bytes are halved to get a character index: 6 bytes put the zero at index 3.
    if (m_lastDelivered >= 0)
        buffer[std::min(static_cast<size_t>(m_lastDelivered) / 2, capacity - 1)] = 0;
    return *this;
}

ChunkSaver& ChunkSaver::SerializeHeapString(const char* tag, char** text)
{
    if (!text)
        return *this;
    if (m_mode == MODE_WRITE)
    {
        // Null is stored as an empty chunk and "" as a single zero byte, so the two stay distinct
        // when read back.
        const int32_t size = *text ? static_cast<int32_t>(std::strlen(*text) + 1) : 0;
        return Process(OP_WHOLE, tag, size, *text);
    }
    return Process(OP_WHOLE, tag, 0, nullptr, text, KIND_HEAP_TEXT);
}

ChunkSaver& ChunkSaver::SerializeWideString(const char* tag, char16_t** text)
{
    if (!text)
        return *this;
    if (m_mode == MODE_WRITE)
    {
        const int32_t size = *text ? static_cast<int32_t>(chunksaver::WideLength(*text) * 2 + 2) : 0;
        return Process(OP_WHOLE, tag, size, *text);
    }
    return Process(OP_WHOLE, tag, 0, nullptr, text, KIND_WIDE_HEAP_TEXT);
}

// Gives -1 for a null object or when no resolver is set, the same value ReadId uses for "no
// object".
int32_t ChunkSaver::IdOfValidObject(const CBaseObject* object)
{
    const IChunkObjectResolver* resolver = chunksaver::gObjectResolver;
    return object && resolver ? resolver->IdOfObject(object) : -1;
}

ChunkSaver& ChunkSaver::SerializeObjectRef(const char* tag, CBaseObject** ref)
{
    if (!ref)
        return *this;
    if (m_mode == MODE_WRITE)
    {
        int32_t id = IdOfValidObject(*ref);
        return Process(OP_WHOLE, tag, 4, &id);
    }
    return Process(OP_WHOLE, tag, 4, nullptr, ref, KIND_OBJECT_REF);
}

ChunkSaver& ChunkSaver::SerializeObjectHandle(const char* tag, CObjectHandle& handle)
{
    if (m_mode == MODE_WRITE)
    {
        const IChunkObjectResolver* resolver = chunksaver::gObjectResolver;
        int32_t id = IdOfValidObject(resolver ? resolver->TargetOfHandle(handle) : nullptr);
        return Process(OP_WHOLE, tag, 4, &id);
    }
    return Process(OP_WHOLE, tag, 4, nullptr, &handle, KIND_OBJECT_HANDLE);
}

ChunkSaver& ChunkSaver::SerializeObjectValuePair(const char* tag, ChunkObjectValuePair& pair)
{
    if (m_mode == MODE_WRITE)
    {
        int32_t id = IdOfValidObject(pair.object);
        // An id the reader would refuse is written as -1 from the start.
        if (id >= m_idLimit)
            id = -1;
        int32_t words[2] = {id, pair.value};
        return Process(OP_WHOLE, tag, 8, words);
    }
    return Process(OP_WHOLE, tag, 8, nullptr, &pair, KIND_OBJECT_VALUE_PAIR);
}

ChunkSaver& ChunkSaver::SerializeTypedValue(const char* tag, CTypedValue& value)
{
    if (m_mode != MODE_WRITE)
        return Process(OP_WHOLE, tag, 8, nullptr, &value, KIND_TYPED_VALUE);
    // Starts as a 4-byte unset value. An object for which no valid id is found is written in this
    // form.
    int32_t words[2] = {CTypedValue::KIND_UNSET, 0};
    int32_t size = 4;
    if (value.kind == CTypedValue::KIND_NUMBER || value.kind == CTypedValue::KIND_CONSTANT)
    {
        words[0] = value.kind;
        words[1] = value.number;
        size = 8;
    }
    else if (value.kind == CTypedValue::KIND_DEF_VALUE)
        words[0] = CTypedValue::KIND_DEF_VALUE;
    else if (CTypedValue::IsObjectKind(value.kind))
    {
        const int32_t id = IdOfValidObject(value.object);
        if (id >= 0)
        {
            // An object with an id beyond the limit is stored as unset. The id still follows, but
            // the reader ignores it for that kind.
            words[0] = id >= m_idLimit ? static_cast<int32_t>(CTypedValue::KIND_UNSET) : value.kind;
            words[1] = id;
            size = 8;
        }
    }
    return Process(OP_WHOLE, tag, size, words);
}

ChunkSaver& ChunkSaver::SerializeFloatArray(const char* tag, ChunkFloatArray& array)
{
    if (m_mode == MODE_WRITE)
    {
        const int32_t count = array.data ? std::max(array.count, 0) : 0;
        // Above 536,870,911 elements the byte count would overflow int32_t, so no chunk is
        // written.
        if (count > std::numeric_limits<int32_t>::max() / 4)
            return *this;
        return Process(OP_WHOLE, tag, count * 4, array.data);
    }
    // Reading fills memory the caller has already provided: data and count must be set beforehand,
    // and count is not changed to match the file.
    return Process(OP_WHOLE, tag, 0, nullptr, &array, KIND_FLOAT_ARRAY);
}

ChunkSaver& ChunkSaver::SerializePooledName(const char* tag, int32_t& nameId)
{
    if (m_mode == MODE_WRITE)
    {
        const char* name = gNamePool.GetName(nameId);
        // The text is stored instead of the id, so a file does not depend on how the pool numbers
        // its names. The cast is harmless because Process only reads from data when writing.
        return Process(OP_WHOLE, tag, static_cast<int32_t>(std::strlen(name) + 1), const_cast<char*>(name));
    }
    return Process(OP_WHOLE, tag, 0, nullptr, &nameId, KIND_POOLED_NAME);
}

ChunkSaver& ChunkSaver::SerializeTemplateRef(const char* tag, CBaseTemplate** ref)
{
    if (!ref)
        return *this;
    // Zeroed so that a null reference, or a missing resolver, writes an empty name.
    char name[chunksaver::kTemplateNameSize] = {};
    if (m_mode == MODE_WRITE)
    {
        if (*ref && chunksaver::gObjectResolver)
            std::snprintf(name, sizeof(name), "%s", chunksaver::gObjectResolver->TemplateFileName(*ref));
        return SerializeString(tag, name);
    }
    if (m_mode != MODE_READ || !IsReading())
        return *this;
    SerializeString(tag, name);
    // A missing chunk keeps the current reference, while a stored empty name clears it without an
    // error message.
    if (m_lastDelivered < 0)
        return *this;
    *ref = nullptr;
    if (!name[0])
        return *this;
    *ref = chunksaver::gObjectResolver ? chunksaver::gObjectResolver->FindTemplate(name) : nullptr;
    if (!*ref)
        ConsolePrint(COLOR_RED, "Error - ChunkSaver cannot find template: %s\n", name);
    return *this;
}

ChunkSaver& ChunkSaver::SerializeRelativePath(const char* tag, char* path, size_t capacity,
                                              const char* prefix)
{
    if (!path || capacity == 0)
        return *this;
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    char stored[chunksaver::kRelativePathSize] = {};
    if (m_mode == MODE_WRITE)
    {
        const size_t length = strnlen(path, capacity);
        // The prefix is cut off by length and not compared, so the path must really begin with it.
        // With prefix "data/", "data/maps/a.txt" is stored as "maps/a.txt"; a path no longer than
        // the prefix is stored empty.
        if (length > prefixLength)
            std::snprintf(stored, sizeof(stored), "%.*s", static_cast<int>(length - prefixLength),
                          path + prefixLength);
        return SerializeString(tag, stored);
    }
    if (m_mode != MODE_READ || !IsReading())
        return *this;
    SerializeString(tag, stored);
    // Unlike SerializeString, a missing chunk empties the caller's buffer here.
    if (m_lastDelivered < 0 || !stored[0])
    {
        path[0] = 0;
        return *this;
    }
    // The reader's own prefix is put in front, so it may differ from the one used for writing. A
    // result that does not fit the capacity is cut.
    std::snprintf(path, capacity, "%s%s", prefix ? prefix : "", stored);
    return *this;
}

ChunkSaver& ChunkSaver::SerializeRelativeHeapPath(const char* tag, char** path, const char* prefix)
{
    if (!path)
        return *this;
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    if (m_mode == MODE_WRITE)
    {
        // Null is written as an empty chunk and a path no longer than the prefix as "", but both
        // take the same branch below when read back.
        if (!*path)
            return Process(OP_WHOLE, tag, 0, nullptr);
        const size_t length = std::strlen(*path);
        const char* rest = length > prefixLength ? *path + prefixLength : "";
        return Process(OP_WHOLE, tag, static_cast<int32_t>(std::strlen(rest) + 1), const_cast<char*>(rest));
    }
    if (m_mode != MODE_READ || !IsReading())
        return *this;
    // Read into a local text first, because the prefix has to be joined on before the caller's
    // pointer can be assigned.
    char* stored = nullptr;
    Process(OP_WHOLE, tag, 0, nullptr, &stored, KIND_HEAP_TEXT);
    // The old path is freed even when the chunk is missing, so it does not survive a load that
    // found nothing.
    CTextProperty::FreeText(*path);
    if (stored && stored[0])
    {
        const std::string joined = std::string(prefix ? prefix : "") + stored;
        CTextProperty::AssignText(*path, joined.c_str());
    }
    CTextProperty::FreeText(stored);
    return *this;
}

// Makes sure a fixed-width text read from a file ends inside its array. Returns false only when
// the last byte had to be overwritten, and true for null or zero width, where there is nothing to
// end.
bool EndStoredText(char* text, size_t width, const char* variable, const char* tag)
{
    if (text == nullptr || width == 0 || text[width - 1] == '\0')
        return true;
    text[width - 1] = '\0';
    // The tag is printed with a precision of four because it need not have a terminator of its
    // own.
    FileSystemLogColour(
        COLOR_YELLOW, "Warning! %s in chunk \"%.4s\" does not end in a zero; its last character is dropped\n",
        variable ? variable : "?", tag ? tag : "????");
    return false;
}
