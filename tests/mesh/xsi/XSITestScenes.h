// Builders of small dotXSI text scenes for the reader and mesh tests: header, scene block,
// material libraries, models, shapes and clusters, and a cube of six quads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xsitest
{

inline std::string Numbers(const std::vector<float>& values)
{
    std::string out;
    char text[32];
    for (float value : values)
    {
        std::snprintf(text, sizeof(text), "%g, ", double(value));
        out += text;
    }
    return out + "\n";
}

inline std::string Ints(const std::vector<int32_t>& values)
{
    std::string out;
    for (int32_t value : values)
        out += std::to_string(value) + ", ";
    return out + "\n";
}

inline std::string Header(const char* version = "0300txt")
{
    return std::string("xsi ") + version + " 0032\n\nSI_FileInfo {\n \"project\",\n \"user\",\n}\n\n";
}

inline std::string SceneBlock(const char* timing = "FRAMES", const char* name = "Scene")
{
    return std::string("SI_Scene ") + name + " {\n \"" + timing +
           "\",\n 1.000000,\n 100.000000,\n 25.000000,\n}\n\n" +
           "SI_CoordinateSystem coord {\n 1,\n 0,\n}\n\nSI_Angle {\n 0,\n}\n\n";
}

// An SI_Material, with an SI_Texture2D when a texture is given.
inline std::string Material(const std::string& name, const std::string& texture = "")
{
    std::string out = " SI_Material " + name + " {\n  0.7, 0.6, 0.5, 1.0,\n  50.0,\n  0.1, 0.2, 0.3,\n" +
                      "  0.4, 0.5, 0.6,\n  2,\n  0.2, 0.25, 0.3,\n";
    if (!texture.empty())
        out += "  SI_Texture2D {\n   \"" + texture + "\";\n   4,\n   64,64,\n   0,63,0,63,\n  }\n";
    return out + " }\n";
}

// An XSI_Material with a Phong shader and an image shader naming an image and a texture
// space.
inline std::string XSIMaterial(const std::string& name, const std::string& image, const std::string& space)
{
    std::string out = " XSI_Material " + name + " {\n  1,\n  \"surface\",\"Phong\",\n";
    out += "  XSI_Shader Phong {\n   \"Softimage.material-phong.1\",\n   0, 1, 1,\n";
    out += "   \"diffuse\",\"0.7\",\n   \"tex\",\"notanimage\",\n  }\n";
    out += "  XSI_Shader Image {\n   \"Softimage.txt2d-image-explicit.1\",\n   1, 2, 1,\n";
    out += "   \"tex\",\"" + image + "\",\n   \"tspace_id\",\"string\",\"" + space + "\",\n";
    out += "   \"repeats\",\"1\",\n   SI_Block {\n    { nested }\n   }\n  }\n }\n";
    return out;
}

inline std::string Library(const std::vector<std::string>& materials)
{
    std::string out = "SI_MaterialLibrary lib {\n " + std::to_string(materials.size()) + ",\n";
    for (const std::string& material : materials)
        out += material;
    return out + "}\n\n";
}

inline std::string Model(const std::string& name, const std::string& body)
{
    return "SI_Model " + name + " {\n" + body + "}\n\n";
}

// A UV set for a shape: its number (-1 for a plain "TEX_COORD_UV"), name and pairs.
struct UVSet
{
    int32_t number = 0;
    std::string name;
    std::vector<float> values;
};

inline std::string Shape(const std::vector<float>& positions, const std::vector<float>& normals,
                         const std::vector<UVSet>& sets = {})
{
    const size_t streams = 1 + (normals.empty() ? 0 : 1) + sets.size();
    std::string out = "  SI_Shape SHP-ORG {\n   " + std::to_string(streams) + ",\n   \"ORDERED\",\n";
    out += "   " + std::to_string(positions.size() / 3) + ",\n   \"POSITION\",\n" + Numbers(positions);
    if (!normals.empty())
        out += "   " + std::to_string(normals.size() / 3) + ",\n   \"NORMAL\",\n" + Numbers(normals);
    for (const UVSet& set : sets)
    {
        out += "   " + std::to_string(set.values.size() / 2) + ",\n";
        if (set.number < 0)
            out += "   \"TEX_COORD_UV\",\n";
        else
            out += "   \"TEX_COORD_UV" + std::to_string(set.number) + "\",\n   \"" + set.name + "\",\n";
        out += Numbers(set.values);
    }
    return out + "  }\n";
}

// Index lists of a cluster: positions, normals (may be empty) and UV lists by set number.
struct Lists
{
    std::vector<int32_t> positions;
    std::vector<int32_t> normals;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> uvs;
};

inline std::string Elements(const Lists& lists)
{
    std::string out = "POSITION";
    if (!lists.normals.empty())
        out += "|NORMAL";
    for (const auto& uv : lists.uvs)
        out += "|TEX_COORD_UV" + std::to_string(uv.first);
    return out;
}

inline std::string IndexLists(const Lists& lists)
{
    std::string out = Ints(lists.positions);
    if (!lists.normals.empty())
        out += Ints(lists.normals);
    for (const auto& uv : lists.uvs)
        out += Ints(uv.second);
    return out;
}

inline std::string Triangles(const std::string& name, const std::string& material, const Lists& lists)
{
    return "  SI_TriangleList " + name + " {\n   " + std::to_string(lists.positions.size() / 3) + ",\n   \"" +
           Elements(lists) + "\",\n   \"" + material + "\",\n" + IndexLists(lists) + "  }\n";
}

inline std::string Polygons(const std::string& name, const std::string& material,
                            const std::vector<int32_t>& corners, const Lists& lists)
{
    return "  SI_PolygonList " + name + " {\n   " + std::to_string(corners.size()) + ",\n   \"" +
           Elements(lists) + "\",\n   \"" + material + "\",\n   " + std::to_string(lists.positions.size()) +
           ",\n" + Ints(corners) + IndexLists(lists) + "  }\n";
}

inline std::string Mesh(const std::string& name, const std::string& shape, const std::string& clusters)
{
    return " SI_Mesh " + name + " {\n" + shape + clusters + " }\n";
}

// A unit cube of eight positions and six quads, each quad's corners counter-clockwise seen
// from outside. With per-face normals each face has its own normal; otherwise each corner
// takes the normal of its position.
inline std::string CubeMesh(bool perFaceNormals, const std::string& material = "Wood")
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                          0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    const std::vector<int32_t> quads = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4,
                                        2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3};
    std::vector<float> normals;
    Lists lists;
    lists.positions = quads;
    if (perFaceNormals)
    {
        normals = {0, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, 1, 0, 0, -1, 0, 0};
        for (int32_t face = 0; face < 6; ++face)
            lists.normals.insert(lists.normals.end(), 4, face);
    }
    else
    {
        for (size_t i = 0; i < positions.size(); ++i)
            normals.push_back(positions[i] * 2.0f - 1.0f);
        lists.normals = quads;
    }
    return Mesh("MSH-cube", Shape(positions, normals), Polygons("cube", material, {4, 4, 4, 4, 4, 4}, lists));
}

} // namespace xsitest
