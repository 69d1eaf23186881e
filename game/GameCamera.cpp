// The game's cameras: the running game's perspective camera with roll, off-centre window
// and savegame form, and the player control's third-person camera.
#include "game/GameCamera.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "game/CameraSettings.h"
#include "game/CutsceneCamera.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderStates.h"
#include "scene/CameraTransforms.h"
#include "schemas/PropertySchemas.h"

#include <bit>
#include <cmath>
#include <iterator>

// Turns a pivot point, three angles in degrees and an orbit distance into a view matrix and an eye
// position, and the field of view and aspect into a projection. BeginFrame ties these together: it
// rebuilds the view, sets the projection and records both as the frame's last matrices, which
// UnprojectScreenPoint later depends on; EndFrame closes what it opened. Setters for the angles
// only store and wrap them, so a new view waits for the next UpdateMatrices. The third-person
// camera swaps in its own view building when a quaternion source is selected and otherwise falls
// back to the base. Camera settings are shared through two global pointers.
CCameraSettings* gTargetCameraSettings = nullptr;
// Either pointer may be null, and each use below tests for that. The target settings give the zoom
// and near plane; the actual settings give the sector box switch and the starting field of view.
CCameraSettings* gActualCameraSettings = nullptr;

using namespace cameratransforms;

namespace
{

// Wraps an angle in degrees into [0, 360) by whole turns.
float WrapDegrees(float degrees)
{
    // fmod of an infinity or a NaN gives NaN, which would stay in the angle through every later
    // addition, so such input restarts at 0.
    if (!std::isfinite(degrees))
        return 0.0f;
    float wrapped = std::fmod(degrees, 360.0f);
    // fmod keeps the sign of its input: -380 gives -20 here, and the added turn makes it 340.
    if (wrapped < 0.0f)
        wrapped += 360.0f;
    // A tiny negative remainder such as -0.000001 rounds to exactly 360 when the turn is added in
    // float, which would break the half-open range; it becomes 0.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

} // namespace

// --- GameCamera --------------------------------------------------------------------------

GameCamera::GameCamera(int32_t newWidth, int32_t newHeight) : PerspectiveCamera(newWidth, newHeight)
{
    renderMode = 11;
    cameraType = CAMERA_TYPE_GAME;
    // This must come before UpdateMatrices below, which uses camZoom as the distance from pivot to
    // eye. Without settings the base class's zoom stays.
    if (gTargetCameraSettings != nullptr)
        camZoom = gTargetCameraSettings->IsometricCameraDistance;
    camPosition = Vector(4000.0f, 18.0f, 4000.0f, 1.0f);
    // With a yaw of 180, t22 comes out as -1 and t02 as about 0, so the eye starts at z = 4000 - e
    // and looks towards positive z.
    camRotation = Vector(0.0f, 180.0f, 0.0f, 1.0f);
    // During construction a virtual call reaches this class's own version, so a TPPGameCamera also
    // gets its first matrices from GameCamera::UpdateMatrices.
    UpdateMatrices();
    lastModelView = Matrix::IDENTITY;
    lastProjection = Matrix::IDENTITY;
}

const CPropertyList* GameCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::GameCamera);
}

std::unique_ptr<CCamera> GameCamera::Clone() const
{
    // The constructor runs UpdateMatrices, so making a clone also loads the new camera's starting
    // view into the renderer.
    auto copy = std::make_unique<GameCamera>(width, height);
    CopyCloneFields(*copy);
    return copy;
}

// V = T(-p) . R . T(0, 0, -e) with R = Ry(-ry) . Rx(-rx) (. Rz(-rz) with the roll): its
// turn is R itself and its translation -p . R - (0, 0, e). The view-to-world turn is R
// transposed, so the eye lies e along R's third column.
void GameCamera::UpdateMatrices()
{
    // The rows of Ry(a) . Rx(b) with a = -ry, b = -rx, then by Rz(-rz) with the roll. The
    // nine entries stay in registers and are written once into the model-view: a turn
    // built in a matrix on the stack and read back whole stalls on the partial stores.
    const float a = -camRotation.y * kDegreesToRadians;
    const float b = -camRotation.x * kDegreesToRadians;
    const float ca = std::cos(a);
    const float sa = std::sin(a);
    const float cb = std::cos(b);
    const float sb = std::sin(b);
    // The t entries are the 3 x 3 turn by row and column. Points are row vectors, so a point is
    // multiplied from the left and the translation sits in the fourth row.
    float t00 = ca, t01 = sa * sb, t02 = -sa * cb;
    float t10 = 0.0f, t11 = cb, t12 = sb;
    float t20 = sa, t21 = -ca * sb, t22 = ca * cb;
    // e is the distance from the pivot to the eye. In view space the pivot always lands on (0, 0,
    // -e), straight ahead of the camera.
    float e = camZoom;
    if (useRoll != 0)
    {
        const float g = -camRotation.z * kDegreesToRadians;
        const float cg = std::cos(g);
        const float sg = std::sin(g);
        const auto roll = [cg, sg](float& r0, float& r1)
        {
            // Both old values are needed for both results, so they are copied before r0 is
            // overwritten.
            const float q0 = r0;
            const float q1 = r1;
            r0 = q0 * cg - q1 * sg;
            r1 = q0 * sg + q1 * cg;
        };
        // The roll mixes only the first two columns. The third, which places the eye, is
        // untouched, so rolling turns the picture without moving the eye.
        roll(t00, t01);
        roll(t10, t11);
        roll(t20, t21);
    }
    else
        e += extraDistance;
    const CVector3 p = camPosition.Xyz();
    modelView = Matrix(t00, t01, t02, 0.0f, t10, t11, t12, 0.0f, t20, t21, t22, 0.0f,
                       -(p.x * t00 + p.y * t10 + p.z * t20), -(p.x * t01 + p.y * t11 + p.z * t21),
                       -(p.x * t02 + p.y * t12 + p.z * t22) - e, 1.0f);
    // For example, a yaw of 90 with no pitch gives sa = -1 and ca = 0, so the third column is (1,
    // 0, 0) and the eye stands e units along positive x from the pivot.
    eyePosition = p + CVector3(t02, t12, t22) * e;
    rMatrixMode(R_VIEW);
    rLoadMatrix(modelView);
}

// The window arguments are ignored, so callers here pass 0, 0, 1, 1 merely to satisfy the
// signature.
void GameCamera::SetProjection(float, float, float, float)
{
    const float farPlane = gFarPlaneDistance;
    float n = gTargetCameraSettings != nullptr ? gTargetCameraSettings->NearClipPlane : 0.0f;
    // A NaN compares false in both range tests below and would reach the projection, so it is
    // replaced first and then raised to the lower bound.
    if (!std::isfinite(n))
        n = 0.0f;
    // With a far plane of 10000, a near plane of 6000 becomes 5000 and one of 0 becomes 1. The
    // near plane therefore stays above zero for a positive far plane, as the perspective division
    // requires.
    if (n > farPlane * 0.5f)
        n = farPlane * 0.5f;
    else if (n < farPlane * 0.0001f)
        n = farPlane * 0.0001f;
    SetShiftedPerspective(n, farPlane);
}

void GameCamera::SetShiftedPerspective(float zNear, float zFar)
{
    const uint32_t fov = std::bit_cast<uint32_t>(camFOV);
    // Comparing bits instead of floats lets even a NaN match itself, so the tangent is taken again
    // only when the stored value really changed.
    if (!m_halfFovTanSet || fov != m_halfFovTanOf)
    {
        m_halfFovTanSet = true;
        m_halfFovTan = std::tan(camFOV * 0.5f);
        m_halfFovTanOf = fov;
    }
    // The window is measured on the near plane, so its half height grows with zNear and the
    // visible angle stays the same when the near plane is clamped.
    const float h = m_halfFovTan * zNear;
    const float a = SafeAspect(aspect);
    float l = -h * a;
    float r = h * a;
    float b = -h;
    float t = h;
    if (offCentre != 0)
    {
        // Both edges move by the same amount, so the window keeps its size. With l = -1.5, r = 1.5
        // and a shift of 1, mx is 1.5 and the window becomes 0 to 3.
        const float mx = (r - l) * 0.5f * offCentreShiftX;
        const float my = (t - b) * 0.5f * offCentreShiftY;
        l += mx;
        r += mx;
        b += my;
        t += my;
    }
    SetPerspectiveProjection(l, r, b, t, zNear, zFar);
}

bool GameCamera::UsesSectorBox() const
{
    return gActualCameraSettings == nullptr || !gActualCameraSettings->DontUseSectorBox;
}

void GameCamera::BeginFrame(const Vector*)
{
    // The view and projection must be set before the two reads below, which fetch them back from
    // the renderer for UnprojectScreenPoint.
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    SetViewCamera(this, &modelView);
    lastModelView = rGetViewMatrix();
    lastProjection = rGetProjectionMatrix();
    // Set after this frame's matrices were built, so the flag first counts at the next
    // UpdateMatrices, where the roll is applied and extraDistance is left out.
    useRoll = 1;
    // This is the address of the member, not a copy, so a later UpdateMatrices shows through it.
    gCurrentModelView = &modelView;
    SetBackgroundAndFog(nullptr, true);
    BeginSceneRendering();
}

void GameCamera::EndFrame(bool present)
{
    EndSceneAndPresent(present);
    SetViewCamera(nullptr, nullptr);
}

void GameCamera::SetZoom(float zoom)
{
    camZoom = zoom;
    UpdateMatrices();
}

void GameCamera::UpdateSoundListener()
{
    // The sound engine takes no listener yet.
}

void GameCamera::GetYawMatrix(Matrix& out) const
{
    // Yaw alone, with the same negated sign as the first factor of the view turn; pitch and roll
    // are left out.
    out = LoadYRotation(-camRotation.y);
}

void GameCamera::WrapAngles()
{
    camRotation.x = WrapDegrees(camRotation.x);
    camRotation.y = WrapDegrees(camRotation.y);
    camRotation.z = WrapDegrees(camRotation.z);
}

void GameCamera::AddRotationX(float degrees)
{
    // The sum may leave the range for a moment: 350 plus 20 is 370, which WrapAngles brings back
    // to 10.
    camRotation.x += degrees;
    WrapAngles();
}

void GameCamera::AddRotationY(float degrees)
{
    camRotation.y += degrees;
    WrapAngles();
}

void GameCamera::AddRotationZ(float degrees)
{
    camRotation.z += degrees;
    WrapAngles();
}

void GameCamera::GetViewDirection(Vector& out) const
{
    // The angles are not negated here, so this is the view-to-world turn, the transpose of the one
    // in UpdateMatrices. Its third row points from pivot to eye, hence the minus sign below.
    Matrix turn = PitchYaw(camRotation);
    if (useRoll != 0)
        turn = Then(LoadZRotation(camRotation.z), turn);
    const CVector3 d = -ThirdRow(turn);
    const float length = d.length();
    out = length > 0.0f ? Vector(d * (1.0f / length), 0.0f) : Vector(1.0f, 0.0f, 0.0f, 0.0f);
}

// The point is v . M^-1 over its w, M = model-view . last projection. M^-1 is the
// adjugate over the determinant, and the determinant cancels in the division by w (as
// does the 1 that stands in for a determinant too small to divide by), so only v . adj(M)
// is formed: the cofactors from the twelve 2 x 2 minors of the top and bottom row pairs.
void GameCamera::UnprojectScreenPoint(CVector3& out, float x, float y, float depth) const
{
    const Matrix m = Then(modelView, lastProjection);
    const float(*a)[4] = m.m;
    // s0 to s5 are the minors of rows 0 and 1, c0 to c5 those of rows 2 and 3, both over the
    // column pairs 01, 02, 03, 12, 13, 23 in that order.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const float adj[4][4] = {
        {a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3, -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3,
         a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3, -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3},
        {-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1, a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1,
         -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1, a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1},
        {a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0, -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0,
         a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0, -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0},
        {-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0, a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0,
         -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0, a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0}};
    const float v[4] = {x, y, depth, 1.0f};
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v[0] * adj[0][j] + v[1] * adj[1][j] + v[2] * adj[2][j] + v[3] * adj[3][j];
    // A w of 0 means a point at infinity; dividing by 1 instead returns the undivided coordinates
    // and avoids a division by zero.
    const float w = r[3] != 0.0f ? r[3] : 1.0f;
    out = CVector3(r[0] / w, r[1] / w, r[2] / w);
}

namespace
{

// One savegame chunk of a game camera: its tag and its field's exact size.
struct CameraChunk
{
    const char* tag;
    int32_t size;
};

} // namespace

// Loading reads every chunk into a scratch copy first and applies it only when all
// sixteen are present with their exact sizes: a damaged or foreign savegame leaves the
// camera as it was.
bool GameCamera::Serialize(int32_t mode)
{
    struct Fields
    {
        // The initialiser below fills these by position, so the member order here and the value
        // order there must change together.
        int32_t cameraType;
        int32_t cameraKind;
        Vector camPosition;
        Vector camRotation;
        float camZoom;
        int32_t width;
        int32_t height;
        float aspect;
        int32_t renderMode;
        int32_t drawMode;
        Matrix modelView;
        uint8_t gridFlag;
        float camFOV;
        uint8_t useRoll;
        Matrix lastModelView;
        Matrix lastProjection;
    } fields{cameraType, cameraKind, camPosition,   camRotation,   camZoom,   width,
             height,     aspect,     renderMode,    drawMode,      modelView, gridFlag,
             camFOV,     useRoll,    lastModelView, lastProjection};
    // Entry i belongs to entry i of kChunks. The assertion below compares only the counts, so a
    // swapped pair or a wrong size would still compile.
    void* const data[] = {
        &fields.cameraType, &fields.cameraKind, &fields.camPosition,   &fields.camRotation,
        &fields.camZoom,    &fields.width,      &fields.height,        &fields.aspect,
        &fields.renderMode, &fields.drawMode,   &fields.modelView,     &fields.gridFlag,
        &fields.camFOV,     &fields.useRoll,    &fields.lastModelView, &fields.lastProjection};
    static constexpr CameraChunk kChunks[] = {{"cTyp", 4}, {"cKin", 4}, {"cPos", 16}, {"cRot", 16},
                                              {"cZom", 4}, {"widt", 4}, {"heig", 4},  {"aspe", 4},
                                              {"reMo", 4}, {"drMo", 4}, {"mode", 64}, {"grid", 1},
                                              {"cFOV", 4}, {"useZ", 1}, {"lReM", 64}, {"lReP", 64}};
    static_assert(std::size(kChunks) == std::size(data));

    ChunkSaver& saver = gChunkSaver;
    // Mode 0 saves; any other value takes the loading path below.
    if (mode == 0)
    {
        for (size_t i = 0; i < std::size(kChunks); ++i)
            saver.Process(ChunkSaver::OP_WHOLE, kChunks[i].tag, kChunks[i].size, data[i]);
        return true;
    }
    for (size_t i = 0; i < std::size(kChunks); ++i)
    {
        const CameraChunk& chunk = kChunks[i];
        saver.BeginChunk(chunk.tag);
        // The exact size is checked before reading, because the read goes straight into a field
        // with room for just that many bytes.
        const bool sound = !saver.IsChunkMissing() && saver.GetLastFoundSize() == chunk.size;
        if (sound)
            saver.Process(ChunkSaver::OP_RAW, chunk.tag, chunk.size, data[i]);
        // The chunk is closed on the failing path too, before the early return, so each BeginChunk
        // has its EndChunk.
        saver.EndChunk(chunk.tag);
        if (!sound)
        {
            ConsolePrint(COLOR_RED,
                         "Error - the savegame's camera chunk \"%s\" is missing or not %d bytes long; "
                         "the camera is not loaded",
                         chunk.tag, int(chunk.size));
            return false;
        }
    }
    // Only reached when the loop accepted each chunk. The off-centre values, extraDistance,
    // rotationSource and orientation have no chunk and keep their present values.
    cameraType = fields.cameraType;
    cameraKind = fields.cameraKind;
    camPosition = fields.camPosition;
    camRotation = fields.camRotation;
    camZoom = fields.camZoom;
    width = fields.width;
    height = fields.height;
    aspect = fields.aspect;
    renderMode = fields.renderMode;
    drawMode = fields.drawMode;
    modelView = fields.modelView;
    gridFlag = fields.gridFlag;
    camFOV = fields.camFOV;
    useRoll = fields.useRoll;
    lastModelView = fields.lastModelView;
    lastProjection = fields.lastProjection;
    return true;
}

// --- TPPGameCamera -----------------------------------------------------------------------

TPPGameCamera::TPPGameCamera(int32_t newWidth, int32_t newHeight) : GameCamera(newWidth, newHeight)
{
    // Replaces the type the base constructor has just set.
    cameraType = CAMERA_TYPE_TPP_GAME;
    // The settings hold degrees, the camera radians.
    if (gActualCameraSettings != nullptr)
        camFOV = gActualCameraSettings->CurrentFOV * kDegreesToRadians;
    useRoll = 0;
    rotationSource = 0;
}

const CPropertyList* TPPGameCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::TPPGameCamera);
}

std::unique_ptr<CCamera> TPPGameCamera::Clone() const
{
    auto copy = std::make_unique<TPPGameCamera>(width, height);
    CopyCloneFields(*copy);
    return copy;
}

void TPPGameCamera::ZoomByDrag(float delta)
{
    // The step is proportional to the zoom: a delta of 100 turns 10 into 9, and -100 turns it into
    // 11.
    camZoom = camZoom * (1.0f - delta * 0.001f);
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
}

void TPPGameCamera::UpdateMatrices()
{
    // With plain Euler angles, and with any unknown source value, the base class does the work,
    // including roll and extraDistance. The quaternion path below reads neither useRoll nor
    // extraDistance.
    if (rotationSource != 1 && rotationSource != 2)
    {
        GameCamera::UpdateMatrices();
        return;
    }
    // A unit quaternion stores the cosine and sine of half its angle, so a turn of 90 degrees uses
    // 45.
    const float half = 0.5f * kDegreesToRadians;
    if (rotationSource == 1)
    {
        const Quaternion qx(std::cos(camRotation.x * half), std::sin(camRotation.x * half), 0.0f, 0.0f);
        const Quaternion qy(std::cos(camRotation.y * half), 0.0f, std::sin(camRotation.y * half), 0.0f);
        const Quaternion qz(std::cos(camRotation.z * half), 0.0f, 0.0f, std::sin(camRotation.z * half));
        // The result is stored, so a later switch to source 2 carries on from the last angles
        // turned here.
        orientation = qz * qy * qx;
    }
    const Matrix rotation = QuaternionToMatrix(orientation);
    // The transpose of a rotation is its inverse, which turns world into view. Only the 3 x 3 part
    // is swapped; the last row and column stay those of the identity.
    Matrix transposed = Matrix::IDENTITY;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            transposed.m[i][j] = rotation.m[j][i];
    // Source 1 orbits the eye point the angles were last turned from; source 2 the pivot.
    const CVector3 centre = rotationSource == 1 ? eyePosition : camPosition.Xyz();
    modelView = Then(Then(Translation(-centre), transposed), LoadTranslation(0.0f, 0.0f, -camZoom));
    // Under source 1 eyePosition is the centre used above, so it is left alone; writing it would
    // shift the centre on each call.
    if (rotationSource == 2)
        eyePosition = camPosition.Xyz() + ThirdRow(rotation) * camZoom;
    rMatrixMode(R_VIEW);
    rLoadMatrix(modelView);
}

void RegisterGameCameraTypes()
{
    // The factories build cameras of size 0 by 0, the constructors' default.
    RegisterCameraType(CAMERA_TYPE_GAME,
                       []() -> std::unique_ptr<CCamera> { return std::make_unique<GameCamera>(); });
    RegisterCameraType(CAMERA_TYPE_CUTSCENE,
                       []() -> std::unique_ptr<CCamera> { return std::make_unique<CutsceneCamera>(); });
    gCameraTable.SetGameCameraFactory([]() -> std::unique_ptr<CCamera>
                                      { return std::make_unique<TPPGameCamera>(); });
}
