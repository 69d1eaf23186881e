// Animation clips: names and users, curve lookup, the ".bin" cache (read with every count
// checked against the bytes left, written whole under a temporary name) and the removal
// of curves that move nothing.
#include "mesh/animation/AnimationClip.h"

#include <cstring>

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/Matrix.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "platform/SafeReplace.h"

namespace
{

constexpr const char* kAnimationsMount = "animations";
constexpr const char* kCacheExtension = "bin";

// An n of 0 leaves the buffer as it is and skips the copy, so data may then be null.
void AppendClipBytes(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const size_t at = out.size();
    out.resize(at + n);
    if (n > 0)
        std::memcpy(out.data() + at, data, n);
}

bool IsClipPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

void CAnimationClip::SetName(const char* name)
{
    // The old name is freed before the new one is copied, so the argument must not be the pointer
    // that GetName returned.
    m_name.reset();
    if (!name || !name[0])
        return;
    const size_t n = std::strlen(name);
    m_name = std::make_unique<char[]>(n + 1);
    std::memcpy(m_name.get(), name, n + 1);
}

// The name and both user counts survive, so a clip can be reloaded while it is in use.
void CAnimationClip::Clear()
{
    curves.clear();
    keys.clear();
    length = 1.0f;
}

// Curves hold no offset to their keys, so the position is found by adding up the key counts of the
// curves passed over: behind curves of 3 and 5 keys, the third curve's keys start at index 8. Any
// change to the order or the counts of curves must be matched in the key array.
const CAnimationCurve* CAnimationClip::FindCurve(const char* name, const CAnimationKey** firstKey) const
{
    // Without a manager the id is -1, which unset curves carry too; the test for id >= 0 below
    // keeps the two from matching.
    const int32_t id = gAnimationManager ? gAnimationManager->GetNameId(name) : -1;
    const CAnimationKey* key = keys.data();
    for (const CAnimationCurve& curve : curves)
    {
        if (id >= 0 && curve.nameId == id)
        {
            if (firstKey)
                *firstKey = key;
            return &curve;
        }
        key += curve.GetKeyCount();
    }
    if (firstKey)
        *firstKey = key;
    return nullptr;
}

void CAnimationClip::SetKeyCapacity(int32_t n)
{
    // This sets the size, not just the reserve: the old keys are lost and n zeroed ones take their
    // place. The curves keep their counts, so the caller must see that these add up to n.
    keys.assign(static_cast<size_t>(n > 0 ? n : 0), CAnimationKey{0.0f, 0.0f, 0.0f, 0.0f});
}

float CAnimationClip::GetLongestCurveTime() const
{
    float longest = 0.0f;
    const CAnimationKey* key = keys.data();
    for (const CAnimationCurve& curve : curves)
    {
        // GetEndTime indexes from the curve's own first key, hence the pointer that moves on by
        // each curve's count.
        longest = std::max(longest, curve.GetEndTime(key));
        key += curve.GetKeyCount();
    }
    return longest;
}

int32_t CAnimationClip::GetMemorySize() const
{
    return static_cast<int32_t>(sizeof(CAnimationClip) + curves.size() * sizeof(CAnimationCurve) +
                                keys.size() * sizeof(CAnimationKey));
}

// The pose is worked out through global node matrices, so the root matrix is swapped for a pure
// scale during the sampling and put back at the end. The only early return comes before the swap;
// a new one placed after it would have to restore the root as well. Without vertices both boxes
// stay reset.
void CAnimationClip::ComputeSlotBoxes(const CMeshGeometry* geometry, CBoundingBox& box,
                                      CBoundingBox& relative, CNodeHierarchy* hierarchy) const
{
    box.Reset();
    relative.Reset();
    if (!geometry || !geometry->GetVertices() || geometry->GetVertexCount() <= 0)
        return;
    const float scale = geometry->GetOwner() ? geometry->GetOwner()->Scale : 1.0f;
    const Matrix savedRoot = gNodeRootMatrix;
    Matrix root = Matrix::IDENTITY;
    root.m[0][0] = root.m[1][1] = root.m[2][2] = scale;
    SetRootMatrix(root);

    const int32_t vertexCount = geometry->GetVertexCount();
    const CMeshGeometryVertex* rest = geometry->GetVertices();
    // Skinning needs a palette with room for the geometry's whole palette. If that fails, the rest
    // vertices are used in each frame and only the reference node can still move.
    const bool skinned = geometry->GetInfluenceCount() > 0 && hierarchy && hierarchy->GetPalette() &&
                         hierarchy->GetCapacity() >= geometry->GetPaletteSize();
    std::vector<CMeshGeometryVertex> posed(static_cast<size_t>(vertexCount));
    const uint8_t referenceNode = geometry->GetSpecialNode(3);
    // The fraction is cut off: a length of 1.0 gives 30 and so 31 poses, from 30/30 down to 0,
    // while 0.99 gives 29 and the last stretch after 29/30 is not sampled.
    const int32_t frames = static_cast<int32_t>(length * 30.0f);
    for (int32_t frame = frames; frame >= 0; --frame)
    {
        geometry->PoseNodesFromAnimation(skinned ? hierarchy->GetPalette() : nullptr, this,
                                         static_cast<float>(frame) / 30.0f);
        if (skinned)
        {
            geometry->SkinVertices(posed.data(), rest, hierarchy->GetPalette());
        }
        else
        {
            for (int32_t i = 0; i < vertexCount; ++i)
            {
                posed[i] = rest[i];
                // These vertices are copied straight from the rest pose and never meet the root
                // matrix, so the scale is applied by hand.
                posed[i].x *= scale;
                posed[i].y *= scale;
                posed[i].z *= scale;
            }
        }
        CVector3 reference(0.0f, 0.0f, 0.0f);
        // An index at or past the node count means there is no such node; the reference then stays
        // at the origin and both boxes come out the same.
        if (referenceNode < geometry->GetNodeCount())
        {
            const Matrix& global = gNodeGlobalMatrices[referenceNode];
            reference = CVector3(global.m[3][0], global.m[3][1], global.m[3][2]);
        }
        for (const CMeshGeometryVertex& vertex : posed)
        {
            const CVector3 p(vertex.x, vertex.y, vertex.z);
            box.Expand(p);
            relative.Expand(p - reference);
        }
    }
    SetRootMatrix(savedRoot);
}

// After the checks for a separator in front and for a colon, the name is cut at both kinds of
// slash and each piece is compared with "..". In "a/../b" the second piece is two dots, so it is
// outside; "a..b" and "..." are not, as the dots must be the entire piece.
bool CAnimationClip::IsNameOutsideMount(const char* name)
{
    if (!name || !name[0])
        return false;
    if (IsClipPathSeparator(name[0]) || std::strchr(name, ':'))
        return true;
    // A ".." component anywhere climbs out of the mount.
    const char* component = name;
    for (const char* c = name;; ++c)
    {
        if (*c == '\0' || IsClipPathSeparator(*c))
        {
            if (c - component == 2 && component[0] == '.' && component[1] == '.')
                return true;
            if (*c == '\0')
                return false;
            component = c + 1;
        }
    }
}

bool CAnimationClip::LoadCache(const char* name)
{
    Clear();
    if (!name || !name[0])
        return false;
    const char* location = kAnimationsMount;
    if (IsNameOutsideMount(name))
    {
        // In game mode such a name is refused. In the other modes it is opened without a mount, so
        // tools can read clips from elsewhere.
        if (gEngineMode == ENGINE_LOCAL_GAME)
        {
            ConsolePrint(COLOR_YELLOW, "Animation name '%s' leaves the animations folder; not read.\n", name);
            return false;
        }
        location = nullptr;
    }
    // The use is recorded before the open, so a missing cache is recorded too.
    gFileSystem.RecordFileUse(name, false, kCacheExtension, location);
    CInputFile in;
    if (!in.Open(name, true, kCacheExtension, location))
        return false;
    const int32_t size = in.GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
    if (!bytes.empty() && !in.Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
    {
        ConsolePrint(COLOR_YELLOW, "Animation cache '%s.bin' could not be read.\n", name);
        return false;
    }
    in.Close();
    // A cache of another version, or another file, is simply not used; a damaged one is
    // reported.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kCacheMagic, sizeof(kCacheMagic)) != 0)
        return false;
    // Magic and version fill the first 12 bytes. ReadCacheBytes tests them again, but its failure
    // is reported as damage; testing them here first keeps an outdated cache silent.
    int32_t version = 0;
    std::memcpy(&version, bytes.data() + 8, 4);
    if (version != kCacheVersion)
        return false;
    if (!ReadCacheBytes(bytes.data(), bytes.size()))
    {
        ConsolePrint(COLOR_YELLOW, "Animation cache '%s.bin' is damaged; not used.\n", name);
        return false;
    }
    return true;
}

// Everything is parsed into locals and moved into the clip only after the last key was read. A
// failure on the way therefore leaves the clip as Clear made it, not half filled.
bool CAnimationClip::ReadCacheBytes(const uint8_t* bytes, size_t size)
{
    Clear();
    CByteReader in(bytes, size);
    char magic[8];
    int32_t version = 0;
    uint8_t extra = 0;
    int32_t count = 0;
    float readLength = 1.0f;
    // The byte after the version says how many bytes to skip before the curve count;
    // BuildCacheBytes writes 0 there.
    if (!in.Bytes(magic, sizeof(magic)) || std::memcmp(magic, kCacheMagic, sizeof(magic)) != 0 ||
        !in.Int32(version) || version != kCacheVersion || !in.Byte(extra) || !in.Skip(extra) ||
        !in.Int32(count) || !in.Float(readLength))
    {
        return false;
    }
    // Only the low 16 bits count: 0x10002 is taken as 2, and a negative number cannot become a
    // huge size.
    const size_t curveCount = static_cast<uint16_t>(count);
    // Every curve takes at least five bytes: its name length and two counts.
    if (curveCount > in.Left() / 5)
        return false;

    std::vector<CAnimationCurve> readCurves(curveCount);
    size_t keyTotal = 0;
    // The name length is one byte, so 255 characters and the terminator always fit.
    char curveName[256];
    for (CAnimationCurve& curve : readCurves)
    {
        uint8_t nameLength = 0;
        if (!in.Byte(nameLength) || !in.Bytes(curveName, nameLength) ||
            !curve.ReadCounts(in.Cursor(), in.End()))
            return false;
        curveName[nameLength] = '\0';
        curve.SetName(curveName);
        keyTotal += curve.GetKeyCount();
    }
    // Dividing the bytes left, instead of multiplying the key total, cannot overflow, and it stops
    // a false total before memory is allocated for it.
    if (keyTotal > in.Left() / sizeof(CAnimationKey))
        return false;
    std::vector<CAnimationKey> readKeys(keyTotal);
    for (CAnimationKey& key : readKeys)
    {
        if (!in.Float(key.time) || !in.Float(key.x) || !in.Float(key.y) || !in.Float(key.z))
            return false;
    }
    curves = std::move(readCurves);
    keys = std::move(readKeys);
    length = readLength;
    return true;
}

// The order of fields here must match ReadCacheBytes step by step; a change to it calls for a new
// kCacheVersion, or old files would be misread.
std::vector<uint8_t> CAnimationClip::BuildCacheBytes() const
{
    std::vector<uint8_t> out;
    out.reserve(32 + curves.size() * 40 + keys.size() * sizeof(CAnimationKey));
    AppendClipBytes(out, kCacheMagic, sizeof(kCacheMagic));
    AppendLe32(out, static_cast<uint32_t>(kCacheVersion));
    out.push_back(0);
    AppendLe32(out, static_cast<uint32_t>(curves.size()));
    AppendLeFloat(out, length);
    for (const CAnimationCurve& curve : curves)
    {
        const CAnimationNameRecord* record = curve.GetNameRecord();
        const char* curveName = record ? record->name : "";
        // The length must fit the single byte written next, so longer names are cut to 255
        // characters.
        const size_t nameLength = std::min<size_t>(std::strlen(curveName), 255);
        out.push_back(static_cast<uint8_t>(nameLength));
        AppendClipBytes(out, curveName, nameLength);
        curve.WriteCounts(out);
    }
    for (const CAnimationKey& key : keys)
    {
        AppendLeFloat(out, key.time);
        AppendLeFloat(out, key.x);
        AppendLeFloat(out, key.y);
        AppendLeFloat(out, key.z);
    }
    return out;
}

bool CAnimationClip::SaveCache(const char* name) const
{
    if (!name || !name[0])
        return false;
    // Unlike LoadCache, this refuses such names in every engine mode.
    if (IsNameOutsideMount(name))
    {
        ConsolePrint(COLOR_YELLOW, "Animation name '%s' leaves the animations folder; no cache written.\n",
                     name);
        return false;
    }
    CIString localPath;
    if (!gFileSystem.GetLocalWritePath(gFileSystem.ResolvePath(name, kCacheExtension, kAnimationsMount),
                                       localPath))
    {
        ConsolePrint(COLOR_RED, "Animation cache '%s.bin' cannot be written here.\n", name);
        return false;
    }
    const std::vector<uint8_t> bytes = BuildCacheBytes();
    if (!platform::ReplaceFileContents(localPath.str(), bytes.data(), bytes.size()))
    {
        ConsolePrint(COLOR_RED, "Animation cache '%s.bin' could not be written.\n", name);
        return false;
    }
    gFileSystem.RecordFileUse(name, false, kCacheExtension, kAnimationsMount);
    return true;
}

// Curves and keys are compacted in place. With curves of 4, 2 and 3 keys and the second dropped,
// the third curve's keys move from index 6 to index 4, and 7 keys remain. The write positions
// never pass the read positions, so a curve is tested before its keys can be overwritten. The
// clip's length stays as it was.
void CAnimationClip::RemoveUnusedCurves(
    const std::function<bool(const CAnimationCurve& curve, Matrix& rest)>& restMatrix)
{
    const size_t before = curves.size();
    size_t keptCurves = 0;
    size_t keptKeys = 0;
    size_t readKey = 0;
    for (size_t i = 0; i < before; ++i)
    {
        const CAnimationCurve curve = curves[i];
        const size_t keyCount = static_cast<size_t>(curve.GetKeyCount());
        Matrix rest;
        // The rest matrix is filled in only when the callback returns true, so the order of the
        // two tests matters.
        const bool keep = restMatrix(curve, rest) && curve.DiffersFromMatrix(rest, keys.data() + readKey);
        if (keep)
        {
            curves[keptCurves++] = curve;
            // Source and target can overlap when the gap is smaller than the curve, which memmove
            // allows and memcpy does not.
            if (keptKeys != readKey)
                std::memmove(keys.data() + keptKeys, keys.data() + readKey, keyCount * sizeof(CAnimationKey));
            keptKeys += keyCount;
        }
        readKey += keyCount;
    }
    curves.resize(keptCurves);
    if (keptKeys != keys.size())
    {
        keys.resize(keptKeys);
        keys.shrink_to_fit();
    }
    const size_t removed = before - keptCurves;
    if (removed > 0)
    {
        ConsolePrint(COLOR_WHITE, "Removed %d animation curves (%.2f %%)\n", static_cast<int32_t>(removed),
                     100.0 * static_cast<double>(removed) / static_cast<double>(before));
    }
}

void CAnimationClip::RemoveUnusedCurves(const CMeshGeometry* geometry)
{
    RemoveUnusedCurves(
        [geometry](const CAnimationCurve& curve, Matrix& rest)
        {
            // A null geometry has no nodes, so every curve is removed.
            const int32_t node = geometry ? geometry->FindNodeByNameId(curve.nameId) : -1;
            if (node < 0)
                return false;
            rest = geometry->GetNodes()[node].localMatrix;
            return true;
        });
}

CAnimationNodeBox::CAnimationNodeBox(const char* name, int16_t value)
    : nameId(gAnimationManager ? static_cast<int16_t>(gAnimationManager->GetNameId(name)) : int16_t(-1)),
      value(value)
{
}

void CAnimationNodeBoxSet::SetBoxes(const CAnimationNodeBox* records, int32_t count)
{
    // Null records or a count of 0 or less leave the set empty.
    m_boxes.clear();
    if (records && count > 0)
        m_boxes.assign(records, records + count);
}
