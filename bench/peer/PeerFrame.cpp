// The peer comparison: the bundled game's mid-flight frame, as the frame capture of
// BM_BundledJumpFrame wrote it down (ENGINE_BENCH_FRAME_CAPTURE), drawn by Irrlicht 1.8's
// OpenGL driver on the same software rasterizer: the same triangles, camera matrices,
// viewports, textures with their filtering, depth, blend and cull states, each draw from
// a static vertex buffer as the engine's meshes are, and the whole frame read back at the
// end as the benchmark does. Vertex colours stand in for the engine's vertex lighting,
// which is per-vertex work in both and adds nothing per pixel.
//
// Prints the frame's wall time, the drawing thread's and the rasterizer threads' processor
// time, and the same for an empty frame (cleared and read back), as the benchmark's counters
// name them. Usage: peer_frame <capture file> [frames] [image.ppm]
#include "../FrameCaptureFormat.h"
#include "../RasterizerThreads.h"

#include <irrlicht.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace irr;

using framecapture::DrawState;
using framecapture::TextureRecord;

// The inherited state is read field by field through DrawState::Fields; the two arrays follow it
// in the file, each behind its own count.
struct CapturedDraw : DrawState
{
    std::vector<video::S3DVertex> vertices;
    std::vector<uint32_t> indices;
};

struct CapturedFrame
{
    uint32_t width = 0;
    uint32_t height = 0;
    float clear[4] = {};
    // Keyed by the name the draws refer to. A draw whose name is not in this map is drawn without
    // a texture.
    std::map<uint32_t, TextureRecord> textures;
    std::vector<CapturedDraw> draws;
};

// Reads the capture as raw bytes in the machine's own byte order. Once a read falls short the
// stream stays failed and later reads deliver nothing, so callers can read a whole group and ask
// Good() once.
class Reader
{
public:
    explicit Reader(const std::string& path) : m_in(path, std::ios::binary) {}

    // The value starts at zero, so a count taken from a stream that has already failed is 0 and
    // its loop does not run.
    template <typename T> T Take()
    {
        T value{};
        Read(value);
        return value;
    }
    template <typename T> void Read(T& value) { m_in.read(reinterpret_cast<char*>(&value), sizeof(value)); }
    void Take(void* to, size_t size) { m_in.read(static_cast<char*>(to), std::streamsize(size)); }
    bool Good() const { return m_in.good(); }

private:
    std::ifstream m_in;
};

// Bounds on what a capture may hold, so a damaged file fails instead of asking for
// gigabytes.
constexpr uint32_t kMaxTextureSide = 8192;
constexpr uint32_t kMaxCount = 1u << 22;

// Reads the magic, the frame size and clear colour, the textures, then the draws, in exactly that
// order, because the format has no offsets to seek by. On false, the frame may be partly filled
// and only the error text is of use.
bool ReadCapture(const std::string& path, CapturedFrame& frame, std::string& error)
{
    Reader in(path);
    char magic[4] = {};
    in.Take(magic, 4);
    if (!in.Good() || std::memcmp(magic, "BJF1", 4) != 0)
    {
        error = path + " is not a frame capture";
        return false;
    }
    frame.width = in.Take<uint32_t>();
    frame.height = in.Take<uint32_t>();
    in.Take(frame.clear, sizeof(frame.clear));
    const uint32_t textureCount = in.Take<uint32_t>();
    for (uint32_t t = 0; in.Good() && t < textureCount && t < kMaxCount; ++t)
    {
        TextureRecord read;
        TextureRecord::Fields(read, [&](auto& field) { in.Read(field); });
        // The entry is found by name before the record is moved into it. A name that occurs twice
        // keeps the later record.
        TextureRecord& texture = frame.textures[read.name];
        texture = std::move(read);
        if (texture.width == 0 || texture.height == 0 || texture.width > kMaxTextureSide ||
            texture.height > kMaxTextureSide)
        {
            error = "a texture of the capture has an impossible size";
            return false;
        }
        // Four bytes per pixel. The side limit checked above caps this at 8192 x 8192 x 4 bytes,
        // or 256 MiB, for one texture.
        texture.rgba.resize(size_t(texture.width) * texture.height * 4);
        in.Take(texture.rgba.data(), texture.rgba.size());
    }
    const uint32_t drawCount = in.Take<uint32_t>();
    for (uint32_t d = 0; in.Good() && d < drawCount && d < kMaxCount; ++d)
    {
        CapturedDraw draw;
        DrawState::Fields(draw, [&](auto& field) { in.Read(field); });
        const uint32_t vertexCount = in.Take<uint32_t>();
        // 65536 vertices are still allowed, since their indices run from 0 to 65535, the largest
        // value the mesh buffer's 16-bit indices hold.
        if (vertexCount > 65536)
        {
            error = "a draw of the capture has more vertices than 16-bit indices reach";
            return false;
        }
        for (uint32_t v = 0; in.Good() && v < vertexCount; ++v)
        {
            framecapture::VertexRecord record;
            in.Read(record.position);
            in.Read(record.uv);
            in.Read(record.colour);
            const float* position = record.position;
            const uint8_t* colour = record.colour;
            // SColor takes alpha first, while the record stores red, green, blue, alpha. The
            // normal 0, 0, 1 is a filler, as the materials have lighting off.
            video::S3DVertex vertex(position[0], position[1], position[2], 0, 0, 1,
                                    video::SColor(colour[3], colour[0], colour[1], colour[2]), record.uv[0],
                                    record.uv[1]);
            if (draw.screenSpace)
            {
                // Pixels of the viewport as clip coordinates, drawn with unit matrices (the
                // reciprocal w only bends the interpolation, which a flat quad does not need).
                vertex.Pos.X = (position[0] - draw.viewport[0]) / draw.viewport[2] * 2.0f - 1.0f;
                // Y is flipped because pixels count downwards and clip space upwards. In a
                // viewport at 0, 0 of 640 x 480, the pixel 320, 120 becomes X 0 and Y 0.5.
                vertex.Pos.Y = 1.0f - (position[1] - draw.viewport[1]) / draw.viewport[3] * 2.0f;
                vertex.Pos.Z = position[2];
            }
            draw.vertices.push_back(vertex);
        }
        const uint32_t indexCount = in.Take<uint32_t>();
        if (indexCount > kMaxCount)
        {
            error = "a draw of the capture has an impossible index count";
            return false;
        }
        draw.indices.resize(indexCount);
        in.Take(draw.indices.data(), draw.indices.size() * 4);
        // Every index must be below the vertex count. As that count is at most 65536, the later
        // narrowing to u16 in MakeDraws loses nothing.
        if (std::any_of(draw.indices.begin(), draw.indices.end(),
                        [&](uint32_t index) { return index >= draw.vertices.size(); }))
        {
            error = "a draw of the capture names a vertex it does not have";
            return false;
        }
        frame.draws.push_back(std::move(draw));
    }
    // Reading exactly up to the last byte leaves the stream good, so a complete file passes. The
    // draw count is compared as well because the loop also ends early at a failed read or at
    // kMaxCount.
    if (!in.Good() || frame.draws.size() != drawCount || frame.width == 0 || frame.height == 0)
    {
        error = path + " is cut short";
        return false;
    }
    return true;
}

// Translates the OpenGL blend factors kept in the capture into Irrlicht's enumeration. A factor
// without a case here becomes one.
video::E_BLEND_FACTOR BlendFactor(uint32_t gl)
{
    switch (gl)
    {
    case GL_ZERO:
        return video::EBF_ZERO;
    case GL_ONE:
        return video::EBF_ONE;
    case GL_SRC_COLOR:
        return video::EBF_SRC_COLOR;
    case GL_ONE_MINUS_SRC_COLOR:
        return video::EBF_ONE_MINUS_SRC_COLOR;
    case GL_DST_COLOR:
        return video::EBF_DST_COLOR;
    case GL_ONE_MINUS_DST_COLOR:
        return video::EBF_ONE_MINUS_DST_COLOR;
    case GL_SRC_ALPHA:
        return video::EBF_SRC_ALPHA;
    case GL_ONE_MINUS_SRC_ALPHA:
        return video::EBF_ONE_MINUS_SRC_ALPHA;
    case GL_DST_ALPHA:
        return video::EBF_DST_ALPHA;
    case GL_ONE_MINUS_DST_ALPHA:
        return video::EBF_ONE_MINUS_DST_ALPHA;
    default:
        return video::EBF_ONE;
    }
}

// A draw ready for Irrlicht: its mesh buffer (static, so it lives in a vertex buffer
// object as the engine's meshes do), its transforms and viewport.
struct PeerDraw
{
    // Reference counted by Irrlicht, and born with one reference from new. Copies of a PeerDraw
    // share that single reference, so it is dropped once per draw at the end of main and not in a
    // destructor.
    scene::SMeshBuffer* buffer = nullptr;
    // Both matrices start as identity, which is what screen-space draws keep.
    core::matrix4 world;
    core::matrix4 projection;
    core::rect<s32> viewport;
};

// Uploads one captured texture under a name made from its number, such as "captured12". The driver
// owns the returned texture, so callers must not drop it.
video::ITexture* MakeTexture(video::IVideoDriver& driver, uint32_t name, const TextureRecord& texture)
{
    // A8R8G8B8 is 0xAARRGGBB in a 32-bit word: blue first in memory.
    std::vector<uint8_t> bgra(texture.rgba.size());
    for (size_t i = 0; i < bgra.size(); i += 4)
    {
        // Swaps red and blue: the bytes 10, 20, 30, 40 become 30, 20, 10, 40.
        bgra[i] = texture.rgba[i + 2];
        bgra[i + 1] = texture.rgba[i + 1];
        bgra[i + 2] = texture.rgba[i];
        bgra[i + 3] = texture.rgba[i + 3];
    }
    const bool mipmapped = texture.minFilter != GL_NEAREST && texture.minFilter != GL_LINEAR;
    // The flag belongs to the driver and stays set, so it is written for each texture before that
    // texture is created; otherwise one texture would inherit the choice of the one before.
    driver.setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, mipmapped);
    // With the first false the image copies the pixels, so bgra may go out of scope. The image
    // itself is only needed until the texture has been made from it.
    video::IImage* image =
        driver.createImageFromData(video::ECF_A8R8G8B8, core::dimension2d<u32>(texture.width, texture.height),
                                   bgra.data(), false, false);
    video::ITexture* made = driver.addTexture(("captured" + std::to_string(name)).c_str(), image);
    image->drop();
    return made;
}

// Builds everything the timed loop needs, so that a frame only sets state and draws. The result
// keeps the captured order, which blending and draws without a depth test depend on.
std::vector<PeerDraw> MakeDraws(video::IVideoDriver& driver, const CapturedFrame& frame)
{
    std::map<uint32_t, video::ITexture*> textures;
    for (const auto& [name, texture] : frame.textures)
        textures[name] = MakeTexture(driver, name, texture);
    std::vector<PeerDraw> draws;
    for (const CapturedDraw& captured : frame.draws)
    {
        PeerDraw draw;
        draw.buffer = new scene::SMeshBuffer();
        draw.buffer->Vertices.reallocate(u32(captured.vertices.size()));
        for (const video::S3DVertex& vertex : captured.vertices)
            draw.buffer->Vertices.push_back(vertex);
        for (const uint32_t index : captured.indices)
            draw.buffer->Indices.push_back(u16(index));
        draw.buffer->recalculateBoundingBox();
        // Static tells the driver that the contents will not change, so it can keep them in a
        // buffer object instead of sending them with every draw.
        draw.buffer->setHardwareMappingHint(scene::EHM_STATIC);

        video::SMaterial& material = draw.buffer->Material;
        material.Lighting = false;
        // In Irrlicht 1.8 ECFN_NEVER turns the depth test off; it does not reject every pixel.
        material.ZBuffer = captured.depthTest ? video::ECFN_LESSEQUAL : video::ECFN_NEVER;
        material.ZWriteEnable = captured.depthWrite != 0;
        // Irrlicht takes clockwise faces as the front, as the device does for an unmirrored
        // object; a draw that turned the front round swaps which side goes.
        const bool cullBack =
            captured.frontFace == GL_CW ? captured.cullFace == GL_BACK : captured.cullFace == GL_FRONT;
        // With GL_CW as front and GL_BACK culled, only back-face culling is set. With GL_CCW and
        // GL_BACK, cullBack is false and front-face culling is set instead. GL_FRONT_AND_BACK sets
        // both, whatever the winding.
        material.BackfaceCulling = captured.cull != 0 && (cullBack || captured.cullFace == GL_FRONT_AND_BACK);
        material.FrontfaceCulling =
            captured.cull != 0 && (!cullBack || captured.cullFace == GL_FRONT_AND_BACK);
        auto found = frame.textures.find(captured.texture);
        if (found != frame.textures.end())
        {
            const TextureRecord& texture = found->second;
            material.setTexture(0, textures[captured.texture]);
            // The same test as in MakeTexture, and the two must agree: a material that asks for
            // mipmaps needs a texture created with them.
            const bool mipmapped = texture.minFilter != GL_NEAREST && texture.minFilter != GL_LINEAR;
            material.UseMipMaps = mipmapped;
            material.TextureLayer[0].BilinearFilter = texture.magFilter == GL_LINEAR;
            material.TextureLayer[0].TrilinearFilter = texture.minFilter == GL_LINEAR_MIPMAP_LINEAR;
            // Wrap modes other than GL_REPEAT are drawn as clamp to edge.
            material.TextureLayer[0].TextureWrapU =
                texture.wrapS == GL_REPEAT ? video::ETC_REPEAT : video::ETC_CLAMP_TO_EDGE;
            material.TextureLayer[0].TextureWrapV =
                texture.wrapT == GL_REPEAT ? video::ETC_REPEAT : video::ETC_CLAMP_TO_EDGE;
        }
        if (captured.blend)
        {
            material.MaterialType = video::EMT_ONETEXTURE_BLEND;
            // This material type reads its blend factors from one packed float. Source alpha is
            // the texture's alpha times the vertex colour's, so a fade stored in the vertices
            // still counts.
            material.MaterialTypeParam = video::pack_textureBlendFunc(
                BlendFactor(captured.blendSource), BlendFactor(captured.blendDestination),
                video::EMFN_MODULATE_1X, video::EAS_TEXTURE | video::EAS_VERTEX_COLOR);
        }
        else
        {
            material.MaterialType = video::EMT_SOLID;
        }
        if (!captured.screenSpace)
        {
            // The capture holds world and view already multiplied. The product goes into the world
            // slot, and drawFrame sets the view to identity so that it is not applied twice.
            draw.world.setM(captured.worldView);
            draw.projection.setM(captured.projection);
        }
        // The capture stores a corner and a size, but the rectangle wants two corners: x 10 with
        // width 100 gives 10 to 110.
        draw.viewport = core::rect<s32>(s32(captured.viewport[0]), s32(captured.viewport[1]),
                                        s32(captured.viewport[0] + captured.viewport[2]),
                                        s32(captured.viewport[1] + captured.viewport[3]));
        draws.push_back(draw);
    }
    return draws;
}

// Processor time of the calling thread alone. Work done on the rasterizer's own threads is counted
// separately through RasterizerThreads.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The frame's totals over the timed frames.
struct Totals
{
    double wall = 0;
    double thread = 0;
    double raster = 0;
};

// Besides fetching the picture, the read makes the caller wait until the drawing is done, so the
// time measured around a frame includes its rasterizing. Rows arrive bottom first, each pixel as
// 0xAARRGGBB on a little-endian machine.
void ReadBack(const CapturedFrame& frame, std::vector<uint32_t>& pixels)
{
    pixels.resize(size_t(frame.width) * frame.height);
    glReadPixels(0, 0, GLsizei(frame.width), GLsizei(frame.height), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
}

// False when any byte did not reach the file.
bool WriteImage(const std::string& path, const CapturedFrame& frame, const std::vector<uint32_t>& pixels)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << frame.width << " " << frame.height << " 255\n";
    // OpenGL's first row is the bottom one and a PPM starts at the top, so rows are written from
    // last to first. For a height of 3 the loop visits 2, 1, 0; testing before the decrement keeps
    // the unsigned counter from wrapping inside the body.
    for (uint32_t row = frame.height; row-- > 0;)
    {
        for (uint32_t x = 0; x < frame.width; ++x)
        {
            const uint32_t pixel = pixels[size_t(row) * frame.width + x];
            const char rgb[3] = {char((pixel >> 16) & 0xFF), char((pixel >> 8) & 0xFF), char(pixel & 0xFF)};
            out.write(rgb, 3);
        }
    }
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // check below.
    out.close();
    return !out.fail();
}

} // namespace

// Returns 2 for a missing argument and 1 when the capture, the window or the image fails.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <capture file> [frames] [image.ppm]\n", argv[0]);
        return 2;
    }
    CapturedFrame frame;
    std::string error;
    if (!ReadCapture(argv[1], frame, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Text that is not a number reads as 0 and is raised to 1, so the averages below never divide
    // by zero.
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    SIrrlichtCreationParameters parameters;
    parameters.DriverType = video::EDT_OPENGL;
    parameters.WindowSize = core::dimension2d<u32>(frame.width, frame.height);
    parameters.Bits = 32;
    parameters.ZBufferBits = 24;
    parameters.Stencilbuffer = true;
    parameters.Vsync = false;
    IrrlichtDevice* device = createDeviceEx(parameters);
    if (device == nullptr)
    {
        std::fprintf(stderr, "Irrlicht could not open an OpenGL window (is DISPLAY set?)\n");
        return 1;
    }
    video::IVideoDriver& driver = *device->getVideoDriver();
    // Set before MakeDraws creates the textures, since creation flags only affect textures made
    // afterwards.
    driver.setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);
    std::vector<PeerDraw> draws = MakeDraws(driver, frame);
    // Adding a half rounds to the nearest step: 0.5 gives 127.5 + 0.5, hence 128. The captured
    // alpha is not used.
    const video::SColor clear(255, u32(frame.clear[0] * 255.0f + 0.5f), u32(frame.clear[1] * 255.0f + 0.5f),
                              u32(frame.clear[2] * 255.0f + 0.5f));
    const core::rect<s32> whole(0, 0, s32(frame.width), s32(frame.height));
    std::vector<uint32_t> pixels;

    auto drawFrame = [&]
    {
        // The last draw of the frame before left its own viewport behind, so the full one is set
        // again.
        driver.setViewPort(whole);
        driver.beginScene(true, true, clear);
        for (const PeerDraw& draw : draws)
        {
            driver.setViewPort(draw.viewport);
            driver.setTransform(video::ETS_WORLD, draw.world);
            driver.setTransform(video::ETS_VIEW, core::IdentityMatrix);
            driver.setTransform(video::ETS_PROJECTION, draw.projection);
            driver.setMaterial(draw.buffer->Material);
            driver.drawMeshBuffer(draw.buffer);
        }
        ReadBack(frame, pixels);
    };
    auto emptyFrame = [&]
    {
        driver.setViewPort(whole);
        driver.beginScene(true, true, clear);
        ReadBack(frame, pixels);
    };
    // Warm-up: programs, textures and vertex buffers are made on first use.
    for (int i = 0; i < 5; ++i)
        drawFrame();
    // Written from the last warm-up frame, whose pixels are still in the buffer, so that file
    // output stays outside the timed part.
    if (argc > 3 && !WriteImage(argv[3], frame, pixels))
    {
        std::fprintf(stderr, "peer_frame: cannot write %s\n", argv[3]);
        return 1;
    }

    benchsupport::RasterizerThreads rasterizer;
    // The search comes after the warm-up, when the driver has already drawn and the threads it
    // started for that exist.
    rasterizer.Find();
    // Runs the body once and adds its three costs to the totals. The clocks are read on both sides
    // of the body, and the differences accumulate over all frames.
    auto timed = [&](auto&& body, Totals& totals)
    {
        const auto start = std::chrono::steady_clock::now();
        const double thread = ThreadCpuSeconds();
        const double raster = rasterizer.CpuSeconds();
        body();
        totals.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totals.thread += ThreadCpuSeconds() - thread;
        totals.raster += rasterizer.CpuSeconds() - raster;
    };
    Totals scene;
    Totals empty;
    // Full and empty frames alternate, so a slow change in the machine's speed falls on both
    // totals alike.
    for (int i = 0; i < frames; ++i)
    {
        timed(drawFrame, scene);
        timed(emptyFrame, empty);
    }
    // The frames above end with a read-back and not with a present, so presenting happens once,
    // here, outside the measurements.
    driver.endScene();
    size_t triangles = 0;
    for (const CapturedDraw& draw : frame.draws)
        triangles += draw.indices.size() / 3;
    const double n = double(frames);
    std::printf("peer (Irrlicht %s, %s): %zu draws, %zu triangles, %d frames\n", device->getVersion(),
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), frame.draws.size(), triangles,
                frames);
    std::printf("scene_ms=%.3f thread_cpu_ms=%.3f raster_cpu_ms=%.3f\n", scene.wall * 1000 / n,
                scene.thread * 1000 / n, scene.raster * 1000 / n);
    std::printf("empty_ms=%.3f empty_thread_cpu_ms=%.3f empty_raster_cpu_ms=%.3f\n", empty.wall * 1000 / n,
                empty.thread * 1000 / n, empty.raster * 1000 / n);
    // Full frame against empty frame: 12 ms of wall time against 3 ms prints 4.00. The floor under
    // the processor-time divisor guards against clocks that recorded nothing for the empty frames.
    std::printf("ratio=%.2f cpu_ratio=%.2f\n", scene.wall / empty.wall,
                (scene.thread + scene.raster) / std::max(1e-12, empty.thread + empty.raster));
    // Gives back the reference each buffer got from new, while the driver still exists; the
    // textures go with the device.
    for (PeerDraw& draw : draws)
        draw.buffer->drop();
    device->drop();
    return 0;
}
