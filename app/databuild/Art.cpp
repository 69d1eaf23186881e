// Generated art of the bundled game: flat-coloured surface textures with a little grain
// (the software rasterizer draws them fast and the hill reads well from far away), the
// engine's system textures, a glyph atlas and the font files from the DejaVu faces, and
// short synthesised sounds encoded as Ogg Vorbis. Every byte depends only on the code and
// the DejaVu files, so two builds give the same data.
#include "app/databuild/Art.h"

#include "core/ByteOrder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace databuild
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// A fixed stream: the same numbers on every run and every machine.
class Grain
{
public:
    explicit Grain(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    // Uniform in [0, 1).
    float Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) / 16777216.0f;
    }
    // Uniform in [-1, 1).
    float Signed() { return Next() * 2.0f - 1.0f; }

private:
    uint32_t m_state;
};

void LogFailure(const std::string& what)
{
    std::fprintf(stderr, "Art generation failed: %s\n", what.c_str());
}

// Writes the bytes unless the file already holds them, so that an unchanged picture or
// sound keeps its file time and the archives that hold it are not rebuilt.
bool WriteIfChanged(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
    {
        LogFailure("cannot create the folder " + path.parent_path().string() + ": " + error.message());
        return false;
    }
    {
        std::ifstream in(path, std::ios::binary);
        if (in)
        {
            const std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == bytes)
                return true;
        }
    }
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
        {
            LogFailure("cannot write " + temporary.string());
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error)
    {
        LogFailure("cannot replace " + path.string() + ": " + error.message());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// --- Pictures ---------------------------------------------------------------------------------

struct Rgba
{
    float r, g, b, a;
};

class Picture
{
public:
    Picture(int32_t width, int32_t height)
        : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height), Rgba{0, 0, 0, 1})
    {
    }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    Rgba& At(int32_t x, int32_t y) { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }

    // Uncompressed 32-bit TGA, rows from the top (descriptor bit 5), 8 alpha bits.
    std::vector<uint8_t> Tga() const
    {
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        PutLe16(bytes.data() + 12, uint16_t(m_width));
        PutLe16(bytes.data() + 14, uint16_t(m_height));
        bytes[16] = 32;
        bytes[17] = 0x28;
        bytes.reserve(bytes.size() + m_pixels.size() * 4);
        for (const Rgba& p : m_pixels)
        {
            for (float channel : {p.b, p.g, p.r, p.a})
                bytes.push_back(uint8_t(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f)));
        }
        return bytes;
    }

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<Rgba> m_pixels;
};

Rgba Colour(int r, int g, int b, int a = 255)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

Rgba Shade(Rgba c, float amount)
{
    return {c.r + amount, c.g + amount, c.b + amount, c.a};
}

// One colour with a grain of the given strength (in 0..1 of full scale).
Picture Flat(Rgba colour, float grain, uint32_t seed, int32_t size = 32)
{
    Picture picture(size, size);
    Grain noise(seed);
    for (int32_t y = 0; y < size; ++y)
    {
        for (int32_t x = 0; x < size; ++x)
            picture.At(x, y) = Shade(colour, grain * noise.Signed());
    }
    return picture;
}

// The in-run: bright snow with the two darker ski tracks along the texture's v.
Picture Inrun()
{
    Picture picture = Flat(Colour(236, 242, 250), 0.02f, 11, 64);
    for (int32_t y = 0; y < 64; ++y)
    {
        for (int32_t x : {20, 21, 22, 23, 40, 41, 42, 43})
            picture.At(x, y) = Shade(Colour(170, 185, 205), 0.0f);
    }
    return picture;
}

// Wood planks: a brown with darker seams across.
Picture Wood()
{
    Picture picture = Flat(Colour(150, 102, 60), 0.04f, 12);
    for (int32_t y = 0; y < 32; y += 8)
    {
        for (int32_t x = 0; x < 32; ++x)
            picture.At(x, y) = Colour(95, 62, 35);
    }
    return picture;
}

// A banner: red with a white band.
Picture Banner()
{
    Picture picture = Flat(Colour(205, 30, 40), 0.02f, 13);
    for (int32_t y = 12; y < 20; ++y)
    {
        for (int32_t x = 0; x < 32; ++x)
            picture.At(x, y) = Colour(245, 245, 245);
    }
    return picture;
}

// Skis: blue with a yellow stripe along their length.
Picture Skis()
{
    Picture picture = Flat(Colour(30, 60, 170), 0.02f, 14);
    for (int32_t y = 0; y < 32; ++y)
    {
        for (int32_t x = 14; x < 18; ++x)
            picture.At(x, y) = Colour(250, 210, 30);
    }
    return picture;
}

// The sky behind the title and the results: deep blue at the top to a pale horizon.
Picture Sky()
{
    Picture picture(8, 256);
    for (int32_t y = 0; y < 256; ++y)
    {
        const float t = float(y) / 255.0f;
        const Rgba top = Colour(60, 110, 200);
        const Rgba horizon = Colour(200, 225, 245);
        for (int32_t x = 0; x < 8; ++x)
            picture.At(x, y) = {top.r + (horizon.r - top.r) * t, top.g + (horizon.g - top.g) * t,
                                top.b + (horizon.b - top.b) * t, 1.0f};
    }
    return picture;
}

// Behind the in-game console's lines: a dark, half-transparent blue.
Picture ConsoleBackground()
{
    Picture picture(32, 32);
    const Rgba shade = Colour(20, 30, 60);
    for (int32_t y = 0; y < 32; ++y)
    {
        for (int32_t x = 0; x < 32; ++x)
            picture.At(x, y) = {shade.r, shade.g, shade.b, 0.75f};
    }
    return picture;
}

// The texture shown in place of one that cannot be read: a loud checker.
Picture Dummy()
{
    Picture picture(32, 32);
    for (int32_t y = 0; y < 32; ++y)
    {
        for (int32_t x = 0; x < 32; ++x)
            picture.At(x, y) = ((x / 8 + y / 8) % 2) ? Colour(255, 0, 255) : Colour(40, 40, 40);
    }
    return picture;
}

// White with an alpha that falls off: along x (gradient), towards the border (mask) or
// from the centre (circle); the projected shadows use them.
enum class Falloff
{
    Gradient,
    Mask,
    Circle
};

Picture ShadowPicture(Falloff kind)
{
    constexpr int32_t kSize = 64;
    Picture picture(kSize, kSize);
    for (int32_t y = 0; y < kSize; ++y)
    {
        for (int32_t x = 0; x < kSize; ++x)
        {
            const float u = (float(x) + 0.5f) / kSize;
            const float v = (float(y) + 0.5f) / kSize;
            float alpha = 1.0f;
            if (kind == Falloff::Gradient)
                alpha = 1.0f - u;
            else if (kind == Falloff::Mask)
                alpha = (x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1) ? 0.0f : 1.0f;
            else
                alpha = std::clamp(1.0f - 2.0f * std::hypot(u - 0.5f, v - 0.5f), 0.0f, 1.0f);
            picture.At(x, y) = {1.0f, 1.0f, 1.0f, alpha};
        }
    }
    return picture;
}

// The printable ASCII characters in a 16 x 16 grid of 16-pixel cells, white with the
// glyphs' coverage as alpha, rendered by FreeType from the DejaVu monospaced face.
bool FontAtlas(Picture& out)
{
    const std::string face = std::string(kFontFolder) + "DejaVuSansMono.ttf";
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        LogFailure("FreeType cannot start");
        return false;
    }
    FT_Face font = nullptr;
    bool ok = FT_New_Face(library, face.c_str(), 0, &font) == 0 && FT_Set_Pixel_Sizes(font, 0, 13) == 0;
    if (!ok)
        LogFailure("cannot read the font " + face);
    constexpr int32_t kCell = 16;
    for (int32_t y = 0; y < out.Height(); ++y)
    {
        for (int32_t x = 0; x < out.Width(); ++x)
            out.At(x, y) = {1.0f, 1.0f, 1.0f, 0.0f};
    }
    for (uint32_t code = 32; ok && code < 127; ++code)
    {
        if (FT_Load_Char(font, code, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot glyph = font->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const int32_t cellX = int32_t(code % 16) * kCell;
        const int32_t cellY = int32_t(code / 16) * kCell;
        // The baseline sits 12 pixels down the cell.
        const int32_t top = cellY + 12 - glyph->bitmap_top;
        const int32_t left = cellX + std::max(0, glyph->bitmap_left);
        for (uint32_t row = 0; row < bitmap.rows; ++row)
        {
            for (uint32_t column = 0; column < bitmap.width; ++column)
            {
                const int32_t x = left + int32_t(column);
                const int32_t y = top + int32_t(row);
                if (x < cellX || x >= cellX + kCell || y < cellY || y >= cellY + kCell)
                    continue;
                const uint8_t coverage = bitmap.buffer[row * uint32_t(std::abs(bitmap.pitch)) + column];
                out.At(x, y).a = coverage / 255.0f;
            }
        }
    }
    if (font)
        FT_Done_Face(font);
    FT_Done_FreeType(library);
    return ok;
}

bool CopyFontFile(const fs::path& outRoot, const char* source, const char* target)
{
    std::ifstream in(std::string(kFontFolder) + source, std::ios::binary);
    if (!in)
    {
        LogFailure(std::string("cannot read the font ") + kFontFolder + source);
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return WriteIfChanged(outRoot / "textures" / "ui" / target, bytes);
}

// --- Sounds -------------------------------------------------------------------------------------

constexpr int32_t kSampleRate = 22050;

// A one-pole low-pass over white noise: the base of wind, crunch and crowd murmur.
class Noise
{
public:
    Noise(uint32_t seed, float cutoff)
        : m_grain(seed), m_alpha(1.0f - std::exp(-2.0f * kPi * cutoff / kSampleRate))
    {
    }
    float Next()
    {
        m_state += m_alpha * (m_grain.Signed() - m_state);
        return m_state;
    }

private:
    Grain m_grain;
    float m_alpha;
    float m_state = 0.0f;
};

std::vector<float> Wind()
{
    // Four seconds that loop: the gusts' period divides the length.
    const int32_t count = kSampleRate * 4;
    std::vector<float> out(static_cast<size_t>(count));
    Noise low(21, 400.0f);
    Noise high(22, 1500.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        const float t = float(i) / kSampleRate;
        const float gust = 0.55f + 0.3f * std::sin(2.0f * kPi * t / 2.0f) + 0.15f * std::sin(2.0f * kPi * t);
        out[size_t(i)] = gust * (2.5f * low.Next() + 0.8f * high.Next());
    }
    return out;
}

std::vector<float> Takeoff()
{
    // A rising whoosh of air, ended by the skis leaving the table.
    const int32_t count = kSampleRate / 2;
    std::vector<float> out(static_cast<size_t>(count));
    Noise air(31, 2500.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        const float t = float(i) / count;
        const float envelope = std::sin(kPi * t) * (0.4f + 0.6f * t);
        const float click = i < kSampleRate / 50 ? std::sin(2.0f * kPi * 180.0f * i / kSampleRate) *
                                                       (1.0f - float(i) / (kSampleRate / 50))
                                                 : 0.0f;
        out[size_t(i)] = 1.6f * envelope * air.Next() + 0.5f * click;
    }
    return out;
}

std::vector<float> Landing()
{
    // A low thump of the skis on the snow, then the crunch of the slide.
    const int32_t count = kSampleRate * 6 / 10;
    std::vector<float> out(static_cast<size_t>(count));
    Noise crunch(41, 3000.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        const float t = float(i) / kSampleRate;
        const float thump = std::sin(2.0f * kPi * 70.0f * t) * std::exp(-t * 18.0f);
        const float slide = crunch.Next() * std::exp(-t * 4.0f) * std::min(1.0f, t * 40.0f);
        out[size_t(i)] = 0.8f * thump + 1.4f * slide;
    }
    return out;
}

std::vector<float> Crowd()
{
    // A murmur of many voices: band noise whose loudness swells in overlapping waves,
    // with a few whistles; four seconds that loop.
    const int32_t count = kSampleRate * 4;
    std::vector<float> out(static_cast<size_t>(count));
    Noise voices(51, 900.0f);
    Noise rumble(52, 250.0f);
    Grain whistles(53);
    struct Whistle
    {
        int32_t start, length;
        float pitch;
    };
    std::vector<Whistle> calls;
    for (int32_t i = 0; i < 5; ++i)
        calls.push_back({int32_t(whistles.Next() * (count - kSampleRate)), kSampleRate / 3 + int32_t(whistles.Next() * 3000),
                         900.0f + whistles.Next() * 700.0f});
    for (int32_t i = 0; i < count; ++i)
    {
        const float t = float(i) / kSampleRate;
        const float swell =
            0.6f + 0.25f * std::sin(2.0f * kPi * t * 0.75f) + 0.15f * std::sin(2.0f * kPi * t * 1.75f);
        float sample = swell * (1.8f * voices.Next() + 1.2f * rumble.Next());
        for (const Whistle& call : calls)
        {
            if (i >= call.start && i < call.start + call.length)
            {
                const float u = float(i - call.start) / call.length;
                sample +=
                    0.12f * std::sin(kPi * u) * std::sin(2.0f * kPi * call.pitch * (1.0f + 0.2f * u) * t);
            }
        }
        out[size_t(i)] = sample;
    }
    return out;
}

// Mono Ogg Vorbis at a fixed quality and stream serial (both fixed so the bytes repeat).
bool EncodeVorbis(const std::vector<float>& samples, uint32_t serial, std::vector<uint8_t>& out)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, kSampleRate, 0.3f) != 0)
    {
        vorbis_info_clear(&info);
        LogFailure("the Vorbis encoder refuses its settings");
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "skijump_databuild");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));

    ogg_page page;
    ogg_packet packet;
    auto appendPage = [&out](const ogg_page& p)
    {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    {
        ogg_packet header, headerComment, headerCode;
        vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &headerComment);
        ogg_stream_packetin(&stream, &headerCode);
        while (ogg_stream_flush(&stream, &page) != 0)
            appendPage(page);
    }
    constexpr int32_t kChunk = 1024;
    size_t at = 0;
    bool ended = false;
    while (!ended)
    {
        const size_t take = std::min(samples.size() - at, size_t(kChunk));
        if (take == 0)
        {
            vorbis_analysis_wrote(&dsp, 0);
        }
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(take));
            for (size_t i = 0; i < take; ++i)
                buffer[0][i] = std::clamp(samples[at + i], -1.0f, 1.0f);
            vorbis_analysis_wrote(&dsp, int(take));
            at += take;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    appendPage(page);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

// Scales a sound so that its loudest sample reaches the given peak.
std::vector<float> Normalised(std::vector<float> samples, float peak)
{
    float loudest = 0.0f;
    for (float s : samples)
        loudest = std::max(loudest, std::fabs(s));
    if (loudest > 0.0f)
    {
        for (float& s : samples)
            s *= peak / loudest;
    }
    return samples;
}

} // namespace

bool GenerateArt(const std::string& outRoot)
{
    const fs::path root(outRoot);
    // Surfaces of the hill, the ground, the marks, trees and flags and the jumper; mesh
    // materials take their textures from the "Characters" folder of the textures mount.
    const fs::path surfaces = root / "textures" / "Characters";
    struct Surface
    {
        const char* name;
        Picture picture;
    };
    const Surface pictures[] = {
        {"snow.tga", Flat(Colour(238, 243, 250), 0.025f, 1, 64)},
        {"inrun.tga", Inrun()},
        {"wood.tga", Wood()},
        {"forest.tga", Flat(Colour(32, 72, 44), 0.05f, 2)},
        {"kline.tga", Flat(Colour(220, 30, 30), 0.0f, 3, 8)},
        {"hsline.tga", Flat(Colour(30, 70, 220), 0.0f, 4, 8)},
        {"bark.tga", Flat(Colour(92, 62, 38), 0.05f, 5)},
        {"needles.tga", Flat(Colour(38, 98, 50), 0.06f, 6)},
        {"flag.tga", Banner()},
        {"suit.tga", Flat(Colour(235, 80, 20), 0.02f, 7)},
        {"helmet.tga", Flat(Colour(250, 210, 30), 0.0f, 8, 8)},
        {"boots.tga", Flat(Colour(40, 40, 46), 0.02f, 9, 8)},
        {"skis.tga", Skis()},
    };
    bool ok = true;
    for (const Surface& surface : pictures)
        ok = WriteIfChanged(surfaces / surface.name, surface.picture.Tga()) && ok;

    ok = WriteIfChanged(root / "textures" / "ui" / "sky.tga", Sky().Tga()) && ok;
    ok = WriteIfChanged(root / "textures" / "ui" / "console_background.tga", ConsoleBackground().Tga()) && ok;

    // The system textures the texture manager loads at start-up.
    const fs::path system = root / "textures" / "system";
    ok = WriteIfChanged(system / "dummy.tga", Dummy().Tga()) && ok;
    ok = WriteIfChanged(system / "ShadowGradient_NoCompressionClamp.tga", ShadowPicture(Falloff::Gradient).Tga()) &&
         ok;
    ok = WriteIfChanged(system / "ShadowMask_NoCompressionClamp.tga", ShadowPicture(Falloff::Mask).Tga()) && ok;
    ok = WriteIfChanged(system / "ShadowCircle_Clamp.tga", ShadowPicture(Falloff::Circle).Tga()) && ok;
    Picture atlas(256, 256);
    if (FontAtlas(atlas))
        ok = WriteIfChanged(system / "fonts.tga", atlas.Tga()) && ok;
    else
        ok = false;

    // Fonts are read from "textures\ui": the engine's "system" font and the game's faces.
    ok = CopyFontFile(root, "DejaVuSans.ttf", "_system.ttf") && ok;
    ok = CopyFontFile(root, "DejaVuSans.ttf", "DejaVuSans.ttf") && ok;
    ok = CopyFontFile(root, "DejaVuSans-Bold.ttf", "DejaVuSans-Bold.ttf") && ok;

    struct Sound
    {
        const char* name;
        std::vector<float> samples;
        float peak;
    };
    const Sound sounds[] = {
        {"wind.ogg", Wind(), 0.5f},
        {"takeoff.ogg", Takeoff(), 0.8f},
        {"landing.ogg", Landing(), 0.9f},
        {"crowd.ogg", Crowd(), 0.6f},
    };
    uint32_t serial = 0x5A4A0001u;
    for (const Sound& sound : sounds)
    {
        std::vector<uint8_t> bytes;
        if (!EncodeVorbis(Normalised(sound.samples, sound.peak), serial++, bytes))
        {
            ok = false;
            continue;
        }
        ok = WriteIfChanged(root / "sounds" / sound.name, bytes) && ok;
    }
    return ok;
}
} // namespace databuild
