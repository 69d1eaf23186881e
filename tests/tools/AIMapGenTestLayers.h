// Layers of AI map tiles drawn as pictures for the generation tests: one string per row
// (row 0 first), one character per column; '.' or ' ' is an empty place, any other character
// a tile. The height range is fixed while a test runs and put back afterwards.
#pragma once

#include "world/AIMap.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace aimapgentest
{

class HeightRangeScope
{
public:
    HeightRangeScope(float minHeight = 0.0f, float maxHeight = 100.0f)
        : m_min(gAIMapMinHeight), m_max(gAIMapMaxHeight)
    {
        gAIMapMinHeight = minHeight;
        gAIMapMaxHeight = maxHeight;
    }
    ~HeightRangeScope()
    {
        gAIMapMinHeight = m_min;
        gAIMapMaxHeight = m_max;
    }
    HeightRangeScope(const HeightRangeScope&) = delete;
    HeightRangeScope& operator=(const HeightRangeScope&) = delete;

private:
    float m_min;
    float m_max;
};

// Fills a layer sized by the picture with tiles at `height`, then fits its bounds.
inline void DrawTiles(CAIMapLayer& layer, const std::vector<std::string>& rows, float originX = 0.0f,
                      float originZ = 0.0f, float height = 10.0f)
{
    int32_t columns = 0;
    for (const std::string& row : rows)
        columns = std::max(columns, static_cast<int32_t>(row.size()));
    layer.SetGrid(columns, static_cast<int32_t>(rows.size()), originX, originZ);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] != '.' && rows[r][c] != ' ')
                layer.AddTile(static_cast<int32_t>(c), static_cast<int32_t>(r))->SetHeight(height);
    layer.FitBounds();
}

// The layer's tiles as a picture ('#' for a tile), for comparing with DrawTiles input.
inline std::vector<std::string> PictureOf(const CAIMapLayer& layer)
{
    std::vector<std::string> rows;
    for (int32_t r = 0; r < layer.Rows; ++r)
    {
        std::string row;
        for (int32_t c = 0; c < layer.Columns; ++c)
            row += layer.GetTile(c, r) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The grid places holding a tile, rows first.
inline std::vector<std::pair<int32_t, int32_t>> TilePlaces(const CAIMapLayer& layer)
{
    std::vector<std::pair<int32_t, int32_t>> places;
    for (int32_t r = 0; r < layer.Rows; ++r)
        for (int32_t c = 0; c < layer.Columns; ++c)
            if (layer.GetTile(c, r))
                places.emplace_back(c, r);
    return places;
}

} // namespace aimapgentest
