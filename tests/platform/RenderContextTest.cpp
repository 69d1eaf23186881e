// Headless OpenGL context: clears and triangles read back pixel by pixel, Direct3D's
// top-left origin and 0..1 depth range, back buffer size checks.
#include "platform/RenderContext.h"
#include "platform/Window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace render_context_test
{

using namespace platform;

// Renders through a context without a visible window and compares the back buffer, pixel by pixel,
// with colours packed the way ReadPixels returns them. The fixture makes a 64 by 48 context for
// each of its tests, and ReadAll fetches the whole picture. Where a clear is not enough,
// TriangleDrawer supplies a small shader program and sends clip-space vertices through plain GL
// calls, which act on the current context, so it has to be built after the context and go before
// it. The last test covers creation itself, including a context made for an offscreen window.
constexpr uint32_t PackRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Red takes the lowest byte: (255, 128, 0, 255) packs to 0xFF0080FF.
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// The vertex layout the tests draw with: position, then a colour of four normalised bytes.
struct Vertex
{
    // Twelve bytes of floats and four of colour make 16 with no padding; the attribute offsets and
    // the stride are taken from this struct.
    float x, y, z;
    uint8_t color[4];
};

// With w set to 1 the vertex positions are used as clip-space coordinates unchanged, so a test can
// work out by hand where a corner lands.
const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
out vec4 vColor;
void main()
{
    gl_Position = vec4(inPosition, 1.0);
    vColor = inColor;
}
)";

const char* const kFragmentShader = R"(#version 450 core
in vec4 vColor;
out vec4 outColor;
void main()
{
    outColor = vColor;
}
)";

// Needs a current context. A failed compile fails the test but still returns the shader, which the
// caller must delete.
GLuint CompileStage(GLenum stage, const char* source)
{
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A fatal assertion cannot be used in a function that returns a value, so this one records the
    // failure and goes on.
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

// Draws triangles with a tiny program; owns its GL objects for one test.
class TriangleDrawer
{
public:
    TriangleDrawer()
    {
        GLuint vertex = CompileStage(GL_VERTEX_SHADER, kVertexShader);
        GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, kFragmentShader);
        m_program = glCreateProgram();
        glAttachShader(m_program, vertex);
        glAttachShader(m_program, fragment);
        glLinkProgram(m_program);
        // Shaders attached to a program are merely marked for deletion here and go when the
        // program does.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint ok = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        glGenVertexArrays(1, &m_vertexArray);
        glGenBuffers(1, &m_buffer);
        // The vertex array must be bound first, because it records the attribute setup below, and
        // each attribute pointer captures the buffer bound at that moment.
        glBindVertexArray(m_vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, x)));
        glEnableVertexAttribArray(1);
        // Normalised bytes reach the shader as fractions: 128 becomes 128/255, which an 8-bit
        // target stores as 128 again.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, color)));
    }

    ~TriangleDrawer()
    {
        glDeleteBuffers(1, &m_buffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteProgram(m_program);
    }

    void Draw(const std::vector<Vertex>& vertices)
    {
        glUseProgram(m_program);
        glBindVertexArray(m_vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        // The storage is replaced on each draw, so any vertex count fits; the attributes refer to
        // the buffer's name and stay valid. Vertices beyond a multiple of three are not drawn.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
    }

private:
    GLuint m_program = 0;
    GLuint m_vertexArray = 0;
    GLuint m_buffer = 0;
};

class RenderContextTest : public ::testing::Test
{
protected:
    // Width and height differ so that swapping them cannot go unnoticed.
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override { ASSERT_TRUE(m_context.CreateHeadless(kWidth, kHeight)); }

    // Takes the size from the context, so it still reads the full picture after a Resize.
    std::vector<uint32_t> ReadAll()
    {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(m_context.ReadPixels(0, 0, m_context.GetWidth(), m_context.GetHeight(), pixels));
        return pixels;
    }

    RenderContext m_context;
};

TEST_F(RenderContextTest, ClearFillsEveryPixel)
{
    struct Case
    {
        float r, g, b, a;
        uint32_t expected;
    };
    // The last row's fractions are exact bytes, 0.2 * 255 = 51 and so on, so the comparison needs
    // no tolerance. The second row has alpha 0 to show that alpha is stored as well.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, PackRgba(255, 0, 0, 255)},
        {0.0f, 1.0f, 0.0f, 0.0f, PackRgba(0, 255, 0, 0)},
        {0.0f, 0.0f, 1.0f, 1.0f, PackRgba(0, 0, 255, 255)},
        {0.2f, 0.4f, 0.6f, 0.8f, PackRgba(51, 102, 153, 204)},
    };
    EXPECT_FALSE(m_context.GetRendererName().empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        m_context.Clear(c.r, c.g, c.b, c.a, 1.0f);
        std::vector<uint32_t> pixels = ReadAll();
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
        // Mismatches are counted and reported once, since a wrong clear could otherwise give 3072
        // failures.
        size_t wrong = 0;
        for (uint32_t pixel : pixels)
        {
            wrong += pixel != c.expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_TRUE(m_context.Present());
}

// Pixel centres clearly inside or outside get checked; those within a pixel of an edge
// may go either way.
TEST_F(RenderContextTest, TriangleCoversExactlyItsPixelsTopRowFirst)
{
    const uint32_t clearColor = PackRgba(0, 0, 0, 255);
    const uint32_t triangleColor = PackRgba(255, 128, 0, 255);
    // Entirely in the top half of clip space (y > 0).
    const std::vector<Vertex> triangle = {
        {-0.75f, 0.9f, 0.5f, {255, 128, 0, 255}},
        {0.75f, 0.9f, 0.5f, {255, 128, 0, 255}},
        {0.0f, 0.1f, 0.5f, {255, 128, 0, 255}},
    };
    m_context.Clear(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    // Culling and depth testing could hide the triangle for reasons this test is not about.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    TriangleDrawer drawer;
    drawer.Draw(triangle);
    std::vector<uint32_t> pixels = ReadAll();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));

    // With the top-left origin, clip-space y = +1 is pixel row 0.
    float corners[3][2];
    for (int i = 0; i < 3; ++i)
    {
        // The corners land at x 8, 56 and 32 and at y 2.4, 2.4 and 21.6.
        corners[i][0] = (triangle[size_t(i)].x + 1.0f) * 0.5f * kWidth;
        corners[i][1] = (1.0f - triangle[size_t(i)].y) * 0.5f * kHeight;
    }
    size_t inside = 0;
    size_t wrong = 0;
    for (int row = 0; row < kHeight; ++row)
    {
        for (int column = 0; column < kWidth; ++column)
        {
            float px = float(column) + 0.5f;
            float py = float(row) + 0.5f;
            float nearest = 1e9f;
            int positive = 0;
            for (int i = 0; i < 3; ++i)
            {
                const float* a = corners[i];
                const float* b = corners[(i + 1) % 3];
                float ex = b[0] - a[0];
                float ey = b[1] - a[1];
                // The cross product divided by the edge's length is the distance in pixels from
                // the edge's line, and its sign tells the side.
                float distance = (ex * (py - a[1]) - ey * (px - a[0])) / std::sqrt(ex * ex + ey * ey);
                positive += distance > 0.0f;
                nearest = std::fmin(nearest, std::fabs(distance));
            }
            if (nearest < 1.0f)
            {
                continue;
            }
            // Inside means on the same side of all three edges, whichever way they run.
            bool allInside = positive == 0 || positive == 3;
            uint32_t expected = allInside ? triangleColor : clearColor;
            inside += allInside;
            wrong += pixels[size_t(row * kWidth + column)] != expected;
        }
    }
    // Guards against a pass with nothing checked: the triangle covers about 460 pixels (48 * 19.2
    // / 2), so well over 100 must remain after the edges are skipped.
    EXPECT_GT(inside, 100u);
    EXPECT_EQ(wrong, 0u);

    // The whole bottom half stays clear; the top rows hold the triangle.
    for (int row = kHeight / 2; row < kHeight; ++row)
    {
        for (int column = 0; column < kWidth; ++column)
        {
            ASSERT_EQ(pixels[size_t(row * kWidth + column)], clearColor) << row << ", " << column;
        }
    }
    // Row 4 lies between the triangle's top at 2.4 and its tip at 21.6; in a picture stored bottom
    // row first it would be clear.
    EXPECT_EQ(pixels[size_t(4 * kWidth + kWidth / 2)], triangleColor);
}

// Depth runs 0..1 as in Direct3D: z = 0.25 lands at 0.25 (not 0.625) and passes a LESS
// test against 0.5; 0.75 fails; z below 0 is clipped.
TEST_F(RenderContextTest, DepthRangeIsZeroToOne)
{
    struct Case
    {
        float z;
        bool drawn;
    };
    // The values close to 0.5 pin down the comparison on both sides. Under GL's usual -1..1 range
    // the last one would land at 0.375 and be drawn instead of clipped.
    const Case cases[] = {{0.25f, true}, {0.45f, true}, {0.55f, false}, {0.75f, false}, {-0.25f, false}};
    const uint32_t clearColor = PackRgba(0, 0, 255, 255);
    const uint32_t drawColor = PackRgba(255, 0, 0, 255);
    TriangleDrawer drawer;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.z);
        m_context.Clear(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        const uint8_t red[4] = {255, 0, 0, 255};
        // Two triangles cover all of clip space, so every pixel must give the same answer for a
        // row.
        std::vector<Vertex> quad = {
            {-1, -1, c.z, {red[0], red[1], red[2], red[3]}}, {1, -1, c.z, {red[0], red[1], red[2], red[3]}},
            {-1, 1, c.z, {red[0], red[1], red[2], red[3]}},  {-1, 1, c.z, {red[0], red[1], red[2], red[3]}},
            {1, -1, c.z, {red[0], red[1], red[2], red[3]}},  {1, 1, c.z, {red[0], red[1], red[2], red[3]}},
        };
        drawer.Draw(quad);
        glDisable(GL_DEPTH_TEST);
        std::vector<uint32_t> pixels = ReadAll();
        uint32_t expected = c.drawn ? drawColor : clearColor;
        size_t wrong = 0;
        for (uint32_t pixel : pixels)
        {
            wrong += pixel != expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(RenderContextTest, ReadPixelsRefusesRectanglesOutsideTheBackBuffer)
{
    struct Case
    {
        int x, y, width, height;
        bool ok;
    };
    // The one-pixel read at the far corner is the last that fits; starting at kWidth - 3 with
    // width 4 reaches column 65 of 64.
    const Case cases[] = {
        {0, 0, kWidth, kHeight, true}, {kWidth - 1, kHeight - 1, 1, 1, true},
        {-1, 0, 4, 4, false},          {0, -1, 4, 4, false},
        {kWidth - 3, 0, 4, 4, false},  {0, kHeight - 3, 4, 4, false},
        {0, 0, 0, 4, false},           {0, 0, 4, -2, false},
    };
    m_context.Clear(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        // The vector starts with three values so that a refused read has to empty it, not just
        // leave it alone.
        std::vector<uint32_t> pixels(3, 7u);
        EXPECT_EQ(m_context.ReadPixels(c.x, c.y, c.width, c.height, pixels), c.ok);
        EXPECT_EQ(pixels.size(), c.ok ? size_t(c.width * c.height) : 0u);
    }
}

TEST_F(RenderContextTest, ReadPixelsTakesASubRectangleTopRowFirst)
{
    m_context.Clear(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 5, 3, 2); // window coordinates: row 5 counted from the top
    // The clear must respect the scissor rectangle set beside it, so green reaches columns 10 to
    // 12 of rows 5 and 6.
    m_context.Clear(0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint32_t> pixels;
    // Starting one pixel up and to the left gives the green block a one-pixel black border on all
    // four sides.
    ASSERT_TRUE(m_context.ReadPixels(9, 4, 5, 4, pixels));
    const uint32_t k = PackRgba(0, 0, 0, 255);
    const uint32_t g = PackRgba(0, 255, 0, 255);
    const std::vector<uint32_t> expected = {
        k, k, k, k, k, //
        k, g, g, g, k, //
        k, g, g, g, k, //
        k, k, k, k, k, //
    };
    EXPECT_EQ(pixels, expected);
}

TEST_F(RenderContextTest, ResizeAndSeparateContexts)
{
    ASSERT_TRUE(m_context.Resize(20, 10));
    EXPECT_EQ(m_context.GetWidth(), 20);
    EXPECT_EQ(m_context.GetHeight(), 10);
    m_context.Clear(1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    // A refused size must change nothing: the old width is still reported, and the red picture is
    // read back below.
    EXPECT_FALSE(m_context.Resize(0, 10));
    EXPECT_EQ(m_context.GetWidth(), 20);

    // Creating and clearing a second context leaves the first one to be switched back to by its
    // own read.
    RenderContext other;
    ASSERT_TRUE(other.CreateHeadless(8, 8));
    other.Clear(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    // Each context keeps its own back buffer; reading switches contexts as needed.
    std::vector<uint32_t> pixels = ReadAll();
    // 20 * 10 pixels, the size after the resize.
    ASSERT_EQ(pixels.size(), 200u);
    EXPECT_EQ(pixels[0], PackRgba(255, 0, 0, 255));
    std::vector<uint32_t> otherPixels;
    ASSERT_TRUE(other.ReadPixels(0, 0, 8, 8, otherPixels));
    EXPECT_EQ(otherPixels[63], PackRgba(0, 0, 255, 255));
}

TEST(RenderContextCreation, BadSizesAndOffscreenWindows)
{
    RenderContext context;
    EXPECT_FALSE(context.CreateHeadless(0, 16));
    EXPECT_FALSE(context.CreateHeadless(16, -1));
    EXPECT_FALSE(context.IsCreated());
    std::vector<uint32_t> pixels;
    // Reading without a created context fails instead of touching GL.
    EXPECT_FALSE(context.ReadPixels(0, 0, 1, 1, pixels));

    ASSERT_TRUE(InitVideo());
    WindowCreateInfo info;
    info.title = "render context test";
    info.width = 40;
    info.height = 30;
    PlatformWindow* window = CreateWindow(info);
    ASSERT_NE(window, nullptr);
    // The offscreen driver shows nothing: the context renders headless at the window's size.
    ASSERT_TRUE(context.CreateForWindow(*window));
    EXPECT_TRUE(context.IsHeadless());
    EXPECT_EQ(context.GetWidth(), 40);
    EXPECT_EQ(context.GetHeight(), 30);
    context.Clear(0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(context.Present());
    ASSERT_TRUE(context.ReadPixels(39, 29, 1, 1, pixels));
    EXPECT_EQ(pixels[0], PackRgba(0, 255, 0, 255));
    // The context goes before the window it was made for.
    context.Destroy();
    EXPECT_FALSE(context.IsCreated());
    DestroyWindow(window);
    int exitCode = 0;
    // The loop ends when PumpMessages returns true, so messages left by the window are taken out
    // here.
    while (!PumpMessages(exitCode))
    {
    }
}

} // namespace render_context_test
