// OpenGL contexts: EGL without surfaces (Mesa's surfaceless platform) for headless
// rendering, SDL's OpenGL context for a window on a real display. Either way the frame
// is drawn into a framebuffer object laid out top row first, as Direct3D keeps it; a
// window gets it by a flipped blit at Present.
#include "platform/RenderContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "platform/Log.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace platform
{

namespace
{

// One EGL display for every headless context of the process. It is never terminated
// once a context has used it: other contexts may still live on it.
struct HeadlessDisplay
{
    // Stays EGL_NO_DISPLAY until OpenHeadlessDisplay has initialised a display and checked that it
    // can work without surfaces, so any other value means ready to use.
    EGLDisplay display = EGL_NO_DISPLAY;
    // Sticky: once no usable display was found, later calls return EGL_NO_DISPLAY at once instead
    // of probing and logging again.
    bool failed = false;
    bool triedSoftware = false;
    // Counts successes and is never lowered when a context is destroyed. The display may be
    // terminated for the software fallback only while this is 0, because a context made earlier
    // could still be alive on it.
    int contextsCreated = 0;
};

HeadlessDisplay& GetHeadlessDisplay()
{
    static HeadlessDisplay state;
    return state;
}

// Looks for a whole word in a space-separated extension list. A plain strstr would also accept a
// name that is only the front part of a longer one, so both neighbours of a hit are checked and
// the search goes on after a partial hit. A null list, which eglQueryString returns on failure,
// counts as having no extensions.
bool HasExtension(const char* list, const char* name)
{
    if (list == nullptr)
    {
        return false;
    }
    size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name))
    {
        bool startsWord = at == list || at[-1] == ' ';
        bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord)
        {
            return true;
        }
    }
    return false;
}

// Opens the shared display on the first call and hands out the stored result after that. It tries
// Mesa's surfaceless platform, then the default display, and accepts either only if contexts can
// be current on it without a surface.
EGLDisplay OpenHeadlessDisplay()
{
    HeadlessDisplay& state = GetHeadlessDisplay();
    if (state.display != EGL_NO_DISPLAY || state.failed)
    {
        return state.display;
    }
    // Asking with EGL_NO_DISPLAY yields the client extensions, the ones that can be known before a
    // display exists. An EGL without that feature returns null, and HasExtension then steers to
    // the default display.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
    {
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // A display that exists but does not initialise is treated like no display, so the next
        // attempt below still runs.
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
        {
            display = EGL_NO_DISPLAY;
        }
    }
    if (display == EGL_NO_DISPLAY)
    {
        PlatformLog("EGL has no surfaceless platform; trying its default display for headless rendering.");
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr))
        {
            display = EGL_NO_DISPLAY;
        }
    }
    if (display == EGL_NO_DISPLAY)
    {
        PlatformLog("No EGL display (error 0x%x): headless rendering is unavailable.", eglGetError());
        state.failed = true;
        return EGL_NO_DISPLAY;
    }
    if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
    {
        PlatformLog("The EGL display cannot make a context current without a surface: headless "
                    "rendering is unavailable.");
        // No context has been created on this display yet, so terminating it here cannot pull it
        // from under another RenderContext.
        eglTerminate(display);
        state.failed = true;
        return EGL_NO_DISPLAY;
    }
    state.display = display;
    return display;
}

EGLContext CreateCoreContext(EGLDisplay display)
{
    // The bound API decides what eglCreateContext makes, and EGL starts out with OpenGL ES.
    // Without this call the desktop core profile asked for below would not be what is created.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        return EGL_NO_CONTEXT;
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With this extension a context needs no config, and EGL_NO_CONFIG_KHR goes straight to
    // eglCreateContext. Otherwise a config that can render OpenGL has to be chosen first.
    if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
    {
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig can succeed and still match nothing, so the count is tested as well as
        // the result.
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        {
            return EGL_NO_CONTEXT;
        }
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
}

// Finds a display and a 4.5 core context on it. When the first attempt of the process
// finds no driver for the GPU, Mesa's software rasterizer is asked for instead.
EGLContext CreateHeadlessContext(EGLDisplay& displayOut)
{
    HeadlessDisplay& state = GetHeadlessDisplay();
    EGLDisplay display = OpenHeadlessDisplay();
    if (display == EGL_NO_DISPLAY)
    {
        return EGL_NO_CONTEXT;
    }
    EGLContext context = CreateCoreContext(display);
    // The fallback runs at most once per process and only before any context exists, because it
    // terminates the shared display. Once one context has been made, a later failure is simply
    // reported.
    if (context == EGL_NO_CONTEXT && state.contextsCreated == 0 && !state.triedSoftware)
    {
        state.triedSoftware = true;
        PlatformLog("No OpenGL 4.5 driver for the GPU (EGL error 0x%x); falling back to the software "
                    "rasterizer.",
                    eglGetError());
        eglTerminate(display);
        // The stored handle must be cleared, or OpenHeadlessDisplay would return the display that
        // was just terminated instead of opening a new one.
        state.display = EGL_NO_DISPLAY;
        // Mesa reads this variable when it picks its driver, so it has to be set before the
        // display is opened again. It stays set for the rest of the process and is inherited by
        // child processes.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        display = OpenHeadlessDisplay();
        if (display != EGL_NO_DISPLAY)
        {
            context = CreateCoreContext(display);
        }
    }
    if (context == EGL_NO_CONTEXT)
    {
        PlatformLog("Cannot create an OpenGL 4.5 core context (EGL error 0x%x).", eglGetError());
        return EGL_NO_CONTEXT;
    }
    ++state.contextsCreated;
    displayOut = display;
    return context;
}

} // namespace

RenderContext::RenderContext()
    : m_kind(Kind::None), m_eglContext(nullptr), m_sdlContext(nullptr), m_window(nullptr), m_framebuffer(0),
      m_colorBuffer(0), m_depthBuffer(0), m_width(0), m_height(0)
{
}

RenderContext::~RenderContext()
{
    Destroy();
}

// Starts with Destroy, so it can be called on an object that already holds a context; the old one
// is gone even if the new one then fails. On failure the object is back in the empty state, with
// IsCreated false.
bool RenderContext::CreateHeadless(int width, int height)
{
    Destroy();
    if (width <= 0 || height <= 0)
    {
        PlatformLog("Cannot create a render context of %d x %d pixels.", width, height);
        return false;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = CreateHeadlessContext(display);
    if (context == EGL_NO_CONTEXT)
    {
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        PlatformLog("Cannot make the headless OpenGL context current (EGL error 0x%x).", eglGetError());
        // m_kind is still None here, so Destroy would do nothing. The context has to be deleted
        // directly.
        eglDestroyContext(display, context);
        return false;
    }
    // Kind and context are recorded before the set-up, so that Destroy can release everything if
    // SetUpCurrentContext fails.
    m_kind = Kind::Headless;
    m_eglContext = context;
    if (!SetUpCurrentContext(width, height))
    {
        Destroy();
        return false;
    }
    return true;
}

// Tries for a context on the window itself and falls back to CreateHeadless at the client size
// when the window is not an OpenGL one or SDL cannot create the context. Callers that care must
// ask IsHeadless afterwards. A set-up failure after the context was created does not fall back; it
// returns false.
bool RenderContext::CreateForWindow(PlatformWindow& window)
{
    Destroy();
    int width = 0;
    int height = 0;
    if (!GetClientSize(&window, width, height))
    {
        PlatformLog("Cannot create a render context for a window that does not exist.");
        return false;
    }
    if (!IsOpenGlWindow(&window))
    {
        // The offscreen driver shows nothing; render headless at the window's size.
        return CreateHeadless(width, height);
    }
    SDL_Window* sdlWindow = GetSdlWindow(&window);
    // SDL applies these attributes when the context is created, so they must be set before
    // SDL_GL_CreateContext, which also makes the new context current for the set-up below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    if (context == nullptr)
    {
        PlatformLog("Cannot create an OpenGL 4.5 context for the window (%s); rendering headless.",
                    SDL_GetError());
        return CreateHeadless(width, height);
    }
    m_kind = Kind::Window;
    m_sdlContext = context;
    m_window = &window;
    // Present waits for the display like the default presentation interval; best effort.
    SDL_GL_SetSwapInterval(1);
    if (!SetUpCurrentContext(width, height))
    {
        Destroy();
        return false;
    }
    if (TakeBlackFillRequest(&window))
    {
        // The window asked to be black before its first frame: its own framebuffer is
        // the only picture it has.
        GLint drawBinding = 0;
        // CreateBackBuffer left the back buffer bound. The binding is saved here and restored
        // after the swap, so the caller still starts out drawing into the back buffer and not into
        // the window.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(sdlWindow);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBinding));
    }
    return true;
}

// Releases the context and returns to the empty state; a second call does nothing. Afterwards no
// context is current on the thread, even if another one was before, so other RenderContext objects
// have to be made current again.
void RenderContext::Destroy()
{
    if (m_kind == Kind::None)
    {
        return;
    }
    if (m_kind == Kind::Headless)
    {
        EGLDisplay display = GetHeadlessDisplay().display;
        // The GL objects can only be deleted while their context is current. If that fails the
        // step is skipped, since nothing is shared with other contexts and the objects go away
        // with this one.
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext))
        {
            DestroyBackBuffer();
        }
        // EGL puts off destroying a context for as long as it is current, so it is released first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, m_eglContext);
    }
    else
    {
        // Without its window the context cannot be made current; deleting it frees its objects.
        SDL_Window* sdlWindow = GetSdlWindow(m_window);
        if (sdlWindow != nullptr && SDL_GL_MakeCurrent(sdlWindow, m_sdlContext) == 0)
        {
            DestroyBackBuffer();
        }
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(m_sdlContext);
    }
    // Everything returns to its constructed value except m_outsideDrawing. That count keeps
    // growing over the object's life, so a value noted earlier does not come up again with a new
    // context.
    m_kind = Kind::None;
    m_eglContext = nullptr;
    m_sdlContext = nullptr;
    m_window = nullptr;
    m_framebuffer = 0;
    m_colorBuffer = 0;
    m_depthBuffer = 0;
    m_width = 0;
    m_height = 0;
    m_rendererName.clear();
}

// Makes the context current and binds the back buffer for both drawing and reading, replacing
// whatever framebuffer was bound. Fails for an empty object and for a window that is gone.
bool RenderContext::MakeCurrent()
{
    if (m_kind == Kind::Headless)
    {
        if (!eglMakeCurrent(GetHeadlessDisplay().display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext))
        {
            PlatformLog("Cannot make the OpenGL context current (EGL error 0x%x).", eglGetError());
            return false;
        }
    }
    else if (m_kind == Kind::Window)
    {
        SDL_Window* sdlWindow = GetSdlWindow(m_window);
        if (sdlWindow == nullptr || SDL_GL_MakeCurrent(sdlWindow, m_sdlContext) != 0)
        {
            PlatformLog("Cannot make the window's OpenGL context current: %s",
                        sdlWindow ? SDL_GetError() : "the window is gone");
            return false;
        }
    }
    else
    {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    return true;
}

// Does nothing when the context is already current, which leaves the present framebuffer binding
// alone. Only a real switch goes through MakeCurrent and rebinds the back buffer, so Clear keeps
// working on a framebuffer the caller has bound.
bool RenderContext::EnsureCurrent()
{
    if (m_kind == Kind::Headless && eglGetCurrentContext() == m_eglContext)
    {
        return true;
    }
    if (m_kind == Kind::Window && SDL_GL_GetCurrentContext() == m_sdlContext)
    {
        return true;
    }
    return MakeCurrent();
}

bool RenderContext::SetUpCurrentContext(int width, int height)
{
    // epoxy reports ten times the major version plus the minor, so 4.5 is 45. The query needs a
    // current context, which both Create methods ensure before they call this.
    if (epoxy_gl_version() < 45)
    {
        PlatformLog("The OpenGL context is version %d.%d; 4.5 is needed.", epoxy_gl_version() / 10,
                    epoxy_gl_version() % 10);
        return false;
    }
    const GLubyte* renderer = glGetString(GL_RENDERER);
    // The string belongs to GL, so it is copied to remain readable whichever context is current.
    m_rendererName = renderer ? reinterpret_cast<const char*>(renderer) : "";
    // Direct3D's conventions: depth runs 0..1 and window row 0 is the top of the image.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    if (!CreateBackBuffer(width, height))
    {
        return false;
    }
    // GL takes its first viewport from the default framebuffer, which a surfaceless context does
    // not have, so the size is set explicitly to the back buffer's.
    glViewport(0, 0, width, height);
    return true;
}

// Builds the framebuffer with an RGBA8 colour buffer and a combined depth and stencil buffer, and
// leaves it bound. The context must be current and the old back buffer already destroyed, because
// the three names are overwritten.
bool RenderContext::CreateBackBuffer(int width, int height)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    // Tested before anything is generated, so this failure leaves nothing to clean up. The limit
    // applies to each side separately.
    if (width > maxSize || height > maxSize)
    {
        PlatformLog("A back buffer of %d x %d pixels is larger than the renderer allows (%d).", width, height,
                    maxSize);
        return false;
    }
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colorBuffer);
    glGenRenderbuffers(1, &m_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        PlatformLog("The back buffer framebuffer is incomplete (status 0x%x).", status);
        DestroyBackBuffer();
        return false;
    }
    // The size is stored only once the framebuffer is complete; a failed attempt leaves the
    // earlier values in place.
    m_width = width;
    m_height = height;
    return true;
}

// Needs the context current. The names are set to 0 afterwards, so a repeated call deletes nothing
// twice.
void RenderContext::DestroyBackBuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (m_framebuffer != 0)
    {
        glDeleteFramebuffers(1, &m_framebuffer);
    }
    if (m_colorBuffer != 0)
    {
        glDeleteRenderbuffers(1, &m_colorBuffer);
    }
    if (m_depthBuffer != 0)
    {
        glDeleteRenderbuffers(1, &m_depthBuffer);
    }
    m_framebuffer = 0;
    m_colorBuffer = 0;
    m_depthBuffer = 0;
}

// Replaces the back buffer and sets the viewport to its full size. GetBackBuffer can return a
// different name afterwards, so one fetched earlier must be fetched again. If the new size fails,
// the old size is built again with its contents lost, and the viewport is left as it was.
bool RenderContext::Resize(int width, int height)
{
    if (width <= 0 || height <= 0)
    {
        PlatformLog("Cannot resize the back buffer to %d x %d pixels.", width, height);
        return false;
    }
    if (!EnsureCurrent())
    {
        return false;
    }
    int oldWidth = m_width;
    int oldHeight = m_height;
    DestroyBackBuffer();
    if (!CreateBackBuffer(width, height))
    {
        // Keep a usable back buffer rather than none.
        CreateBackBuffer(oldWidth, oldHeight);
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

void RenderContext::Clear(float red, float green, float blue, float alpha, float depth)
{
    if (!EnsureCurrent())
    {
        return;
    }
    // glClear obeys the write masks, so a mask left closed by earlier drawing would keep part of
    // the old contents. An enabled scissor test still limits the area cleared.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFFu);
    glClearColor(red, green, blue, alpha);
    glClearDepthf(depth);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The masks are a render device's state too.
    NoteOutsideDrawing();
}

bool RenderContext::Present()
{
    if (!EnsureCurrent())
    {
        return false;
    }
    if (m_kind == Kind::Headless)
    {
        glFlush();
        return true;
    }
    SDL_Window* sdlWindow = GetSdlWindow(m_window);
    int drawableWidth = 0;
    int drawableHeight = 0;
    // The drawable is measured in pixels and can differ from the client size, for instance on
    // high-density displays, so it is asked for at every Present.
    SDL_GL_GetDrawableSize(sdlWindow, &drawableWidth, &drawableHeight);
    GLint drawBinding = 0;
    GLint readBinding = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    // Both settings affect a blit: the scissor would cut off part of the picture and sRGB
    // conversion would change its colours. They are switched off here and put back after the swap.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer keeps its top row first; the window's framebuffer wants the bottom row first.
    bool sameSize = drawableWidth == m_width && drawableHeight == m_height;
    // The destination's y runs from drawableHeight down to 0, which turns the picture over. With
    // 600 rows on both sides, back buffer row 0 lands in window row 599, the top one. Equal sizes
    // copy pixel for pixel; otherwise the picture is stretched with linear filtering.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(sdlWindow);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBinding));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBinding));
    if (scissor)
    {
        glEnable(GL_SCISSOR_TEST);
    }
    if (srgb)
    {
        glEnable(GL_FRAMEBUFFER_SRGB);
    }
    return true;
}

// Empties the result first, so that every failure returns an empty vector. The GL state it changes
// is restored before it returns.
bool RenderContext::ReadPixels(int x, int y, int width, int height, std::vector<uint32_t>& rgba)
{
    rgba.clear();
    if (m_kind == Kind::None)
    {
        return false;
    }
    // The sums are turned into subtractions so that a huge x or width cannot overflow. In a back
    // buffer 640 wide, x 600 with width 50 fails because 600 > 590. A width above 640 makes the
    // right side negative and fails for every x.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > m_width - width || y > m_height - height)
    {
        PlatformLog("Cannot read pixels (%d, %d, %d x %d) outside the %d x %d back buffer.", x, y, width,
                    height, m_width, m_height);
        return false;
    }
    if (!EnsureCurrent())
    {
        return false;
    }
    // Only errors of this read should count.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLint readBinding = 0;
    GLint packBuffer = 0;
    GLint packAlignment = 4;
    GLint packRowLength = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    // With a pixel pack buffer bound, glReadPixels would take the pointer as an offset into that
    // buffer instead of writing to memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Row length 0 means rows as long as the rectangle. Together with 4-byte pixels and an
    // alignment of 4 the rows follow each other without gaps, which matches the width * height
    // elements reserved below.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    rgba.resize(size_t(width) * size_t(height));
    // Window row 0 is the top row (upper-left origin), so rows come out top first.
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBinding));
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        PlatformLog("Reading the back buffer failed (GL error 0x%x).", error);
        // A failed read may have written nothing or only part of the pixels, so the caller gets
        // none.
        rgba.clear();
        return false;
    }
    return true;
}

} // namespace platform
