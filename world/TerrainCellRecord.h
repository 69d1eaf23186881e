// CTerrainCellRecord: what paints one cell of a terrain tile: the terrain tile templates of
// its two texture layers, how each layer's texture is placed, turned and mirrored, the
// diagonal its quad is split along and which of its two triangles are hidden. While a
// layer names a template the record holds one user reference on it.
#pragma once

#include <cstdint>

class CInputFile;
class COutputFile;

class CTerrainCellRecord
{
public:
    // Bytes of the binary form.
    static constexpr int32_t kBinarySize = 12;

    enum : uint16_t
    {
        FLAG_LAYER0_ROTATION = 0x0003,
        FLAG_LAYER0_MIRROR = 0x0004,
        FLAG_LAYER1_ROTATION = 0x0018,
        FLAG_LAYER1_MIRROR = 0x0020,
        FLAG_DIAGONAL = 0x0040,
        FLAG_HIDE_FIRST = 0x0080,
        FLAG_HIDE_SECOND = 0x0100,
        // Bits 9 to 15 carry no meaning and are kept as they are.
        FLAG_KNOWN_BITS = 0x01ff,
    };

    CTerrainCellRecord() = default;
    // Gives back the template references.
    ~CTerrainCellRecord();
    CTerrainCellRecord(const CTerrainCellRecord&) = delete;
    CTerrainCellRecord& operator=(const CTerrainCellRecord&) = delete;

    // For each layer whose new id is not negative and differs from the current one: the
    // old template loses a user, the new one gains one; a layer set to 0 loses its rotation
    // and mirror bits. A negative id leaves that layer as it is.
    void SetTemplates(int32_t layer0, int32_t layer1);
    // The two low bits of value become hideFirst and hideSecond.
    void SetHideBits(int32_t value);
    // Either triangle hidden: the height, point and ray queries skip the cell.
    bool IsHidden() const { return (flags & (FLAG_HIDE_FIRST | FLAG_HIDE_SECOND)) != 0; }
    bool IsDiagonal() const { return (flags & FLAG_DIAGONAL) != 0; }

    // One line: hide bits, diagonal, layer-0 mirror and rotation, layer-1 mirror and
    // rotation, the two template names ("*" for none) and the layer-0 placement's column
    // and row, each followed by a blank.
    void WriteText(COutputFile& file) const;
    // A name not among the loaded templates leaves its layer as it was. False when the
    // line ended early.
    bool ReadText(CInputFile& file);
    // Fills the 12 bytes; templateToIndex translates template ids into the file's list.
    void WriteBinary(uint8_t* out, const int32_t* templateToIndex) const;
    // A file index outside 0..count-1 reads as 0.
    void ReadBinary(const uint8_t* in, const int32_t* indexToTemplate, int32_t count);

    uint16_t layer0Template = 0;
    uint16_t layer1Template = 0;
    uint8_t layer0Placement = 0;
    uint8_t layer1Placement = 0;
    uint16_t flags = 0;
};
