// CTerrainCellRecord: template references and the text and binary forms of a cell.
#include "world/TerrainCellRecord.h"

#include "core/ByteOrder.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "scene/TemplateManager.h"
#include "world/TerrainTileTemplate.h"

#include <cstring>

namespace terraincell
{
// Keeps the two tile-template references of a terrain cell counted and converts the cell to and
// from text and binary. Template ids change only through SetTemplates, which moves the user count
// from the old template to the new one. Both readers store the flags before the ids, because a
// layer that loses its template also loses its rotation and mirror bits. Text holds template
// names, with "*" for none; binary holds ids or list positions, mapped through a caller's table.
CTerrainTileTemplate* TileTemplate(int32_t id)
{
    if (id == 0 || gTemplateManager == nullptr)
        return nullptr;
    return dynamic_cast<CTerrainTileTemplate*>(gTemplateManager->GetTemplate(id));
}

const char* TemplateName(int32_t id)
{
    if (id == 0 || gTemplateManager == nullptr)
        return "*";
    const CItem* slot = gTemplateManager->GetSlot(id);
    const auto* held = dynamic_cast<const CBaseTemplate*>(slot);
    // A nameless template is also written as "*": an empty field would make the reader take the
    // next number for the name.
    return held != nullptr && held->GetName()[0] != '\0' ? held->GetName() : "*";
}

} // namespace terraincell

CTerrainCellRecord::~CTerrainCellRecord()
{
    // Releases the user counts this cell still holds.
    SetTemplates(0, 0);
}

void CTerrainCellRecord::SetTemplates(int32_t layer0, int32_t layer1)
{
    struct Layer
    {
        int32_t wanted;
        uint16_t* held;
        uint16_t transformBits;
    };
    const Layer layers[2] = {{layer0, &layer0Template, FLAG_LAYER0_ROTATION | FLAG_LAYER0_MIRROR},
                             {layer1, &layer1Template, FLAG_LAYER1_ROTATION | FLAG_LAYER1_MIRROR}};
    for (const Layer& layer : layers)
    {
        // A negative id leaves the layer alone, and an unchanged id must not be counted again.
        if (layer.wanted < 0 || layer.wanted == *layer.held)
            continue;
        // The old template is looked up through the held id, so this has to come before the id is
        // overwritten.
        if (CTerrainTileTemplate* old = terraincell::TileTemplate(*layer.held))
            old->RemoveUser();
        *layer.held = static_cast<uint16_t>(layer.wanted);
        if (layer.wanted == 0)
            flags = static_cast<uint16_t>(flags & ~layer.transformBits);
        else if (CTerrainTileTemplate* added = terraincell::TileTemplate(layer.wanted))
            added->AddUser();
    }
}

void CTerrainCellRecord::SetHideBits(int32_t value)
{
    // Only the low two bits count: 2 sets bit 8 and clears bit 7.
    flags = static_cast<uint16_t>((flags & ~(FLAG_HIDE_FIRST | FLAG_HIDE_SECOND)) | ((value & 3) << 7));
}

void CTerrainCellRecord::WriteText(COutputFile& file) const
{
    // Flags 0xC5 are written as "1 1 1 1 0 0", and placement 35 as column 3, row 2.
    // layer1Placement is not part of the text form.
    file.Printf("%d %d %d %d %d %d %s %s %d %d \n", (flags >> 7) & 3, (flags >> 6) & 1, (flags >> 2) & 1,
                flags & 3, (flags >> 5) & 1, (flags >> 3) & 3, terraincell::TemplateName(layer0Template),
                terraincell::TemplateName(layer1Template), layer0Placement & 15, layer0Placement >> 4);
}

bool CTerrainCellRecord::ReadText(CInputFile& file)
{
    int32_t hide = 0, diagonal = 0, mirror0 = 0, rotation0 = 0, mirror1 = 0, rotation1 = 0;
    char name0[256] = {};
    char name1[256] = {};
    int32_t column = 0, row = 0;
    const int32_t read = file.Scanf(" %d %d %d %d %d %d %255s %255s %d %d", &hide, &diagonal, &mirror0,
                                    &rotation0, &mirror1, &rotation1, name0, name1, &column, &row);
    // A short line is applied as far as it goes, though the result is false: six values set the
    // flags, eight also the templates. Fewer than six change nothing.
    if (read < 6)
        return false;
    // Bits outside FLAG_KNOWN_BITS keep their old value.
    flags = static_cast<uint16_t>((flags & ~FLAG_KNOWN_BITS) | (hide & 3) << 7 | (diagonal & 1) << 6 |
                                  (mirror0 & 1) << 2 | (rotation0 & 3) | (mirror1 & 1) << 5 |
                                  (rotation1 & 3) << 3);
    if (read < 8)
        return false;
    // -1 makes SetTemplates keep a layer whose name cannot be looked up for want of a template
    // manager.
    int32_t ids[2] = {-1, -1};
    const char* names[2] = {name0, name1};
    for (int32_t layer = 0; layer < 2; ++layer)
    {
        if (std::strchr(names[layer], '*') != nullptr)
            ids[layer] = 0;
        else if (gTemplateManager != nullptr)
            ids[layer] = gTemplateManager->FindTemplateByName(names[layer]);
    }
    SetTemplates(ids[0], ids[1]);
    if (read < 10)
        return false;
    layer0Placement = static_cast<uint8_t>((column & 15) | (row & 15) << 4);
    return true;
}

void CTerrainCellRecord::WriteBinary(uint8_t* out, const int32_t* templateToIndex) const
{
    PutLe16(out, flags);
    const uint16_t ids[2] = {layer0Template, layer1Template};
    for (int32_t layer = 0; layer < 2; ++layer)
    {
        // Without a table the raw id is written; with one, an id beyond its range is written as 0.
        int32_t index = ids[layer];
        if (templateToIndex != nullptr)
            index = ids[layer] < CTemplateManager::kMaxTemplates ? templateToIndex[ids[layer]] : 0;
        PutLeI32(out + 2 + 4 * layer, index);
    }
    out[10] = layer0Placement;
    out[11] = layer1Placement;
}

void CTerrainCellRecord::ReadBinary(const uint8_t* in, const int32_t* indexToTemplate, int32_t count)
{
    flags = GetLe16(in);
    int32_t index[2] = {GetLeI32(in + 2), GetLeI32(in + 6)};
    int32_t ids[2] = {0, 0};
    for (int32_t layer = 0; layer < 2; ++layer)
    {
        // A position outside the list is read as position 0, which keeps the table lookup in
        // bounds. Without a table both layers become empty.
        if (index[layer] < 0 || index[layer] >= count)
            index[layer] = 0;
        ids[layer] = indexToTemplate != nullptr && count > 0 ? indexToTemplate[index[layer]] : 0;
    }
    SetTemplates(ids[0], ids[1]);
    layer0Placement = in[10];
    layer1Placement = in[11];
}
