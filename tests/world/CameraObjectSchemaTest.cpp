// The camera place's variables: its list, the zoom (frame size) read from and written to
// variables text with its default kept when no line names it, a damaged zoom replaced, the
// "camz" chunk unchanged, the zoom the game control's object camera moves to; and scene
// files that keep the keys of flags, paths and cameras.
#include "../scene/SceneFolderFixture.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "render/RenderApi.h"
#include "scene/Camera.h"
#include "schemas/PropertySchemas.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/files/ObjectChunkFile.h"
#include "tests/schemas/VariablesText.h"
#include "world/CameraObject.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cameraobjectschematest
{
// The lines of the text from the line that starts with `key` to the end.
std::string LinesFrom(const std::string& text, const char* key)
{
    // The key is searched with four spaces before it and one after it, so a key that is only the
    // beginning of a longer one does not match. A missing key gives an empty string, which makes
    // the caller's comparison fail instead of throwing from substr.
    const size_t at = text.find(std::string("    ") + key + " ");
    return at == std::string::npos ? std::string() : text.substr(at);
}
} // namespace cameraobjectschematest

class CameraObjectSchemaTest : public ::testing::Test
{
protected:
    // The lists the tests look up come from this call, so it has to run before a schema is asked
    // for. GoogleTest runs it once per test, which means the schemas are built again within the
    // same process.
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(CameraObjectSchemaTest, TheCameraListHoldsTheZoomUnderTheGroupObjectList)
{
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CCameraObject);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CGroupObject));
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CGroupObject)->GetParent(),
              GetClassPropertyList(SchemaClass::CBaseObject));
    // The count includes the group header: one entry for Camera_properties and one for
    // Camera_zoom. It is an ASSERT because the lines below walk the list by GetHead and GetNext
    // and use each entry without a null check.
    ASSERT_EQ(list->GetCount(), 2);
    const CPropertyDescriptor* header = list->GetHead();
    EXPECT_STREQ(header->GetName(), "Camera_properties");
    EXPECT_EQ(header->GetKind(), PROPERTY_GROUP);
    const CPropertyDescriptor* zoom = header->GetNext();
    EXPECT_STREQ(zoom->GetName(), "Camera_zoom");
    EXPECT_EQ(zoom->GetKind(), PROPERTY_FLOAT);

    // The key reaches the frame size through the camera's list.
    CCameraObject camera;
    // The base starts as the address of the whole object. The address worked out from it after the
    // lookup must be that of this camera's own Camera_zoom member, so a value written through the
    // descriptor lands in the field that GetFrameSize reports.
    void* base = &camera;
    ASSERT_EQ(camera.GetPropertyList()->FindProperty("Camera_zoom", base), zoom);
    EXPECT_EQ(zoom->GetAddress(base), static_cast<void*>(&camera.Camera_zoom));
}

TEST_F(CameraObjectSchemaTest, TheZoomIsWrittenAfterRenderTextAndKeptWhenNoLineNamesIt)
{
    CCameraObject camera;
    EXPECT_EQ(camera.GetFrameSize(), 30.0f);
    const std::string text = schematests::VariablesText(camera);
    // LinesFrom returns everything up to the end of the text, so the exact comparison proves two
    // things at once: Camera_zoom directly follows Render_text, and nothing comes after it. An
    // empty Render_text still has its line, with the space after the key left in place.
    EXPECT_EQ(cameraobjectschematest::LinesFrom(text, "Render_text"), "    Render_text \n"
                                                                      "    Camera_zoom 30.000000\n")
        << text;
    // The header is an entry of the list but carries no value, so it must not become a line of its
    // own.
    EXPECT_EQ(text.find("Camera_properties"), std::string::npos);

    // Lines of other keys leave the zoom as it was.
    ASSERT_TRUE(schematests::ReadVariablesText(camera, "    Render_text label\n"));
    camera.UpdateProperties();
    EXPECT_EQ(camera.GetFrameSize(), 30.0f);

    // A line sets it, and the eye moves in with it.
    const float before = camera.GetEyeDistance();
    ASSERT_TRUE(schematests::ReadVariablesText(camera, "    Camera_zoom 12.5\n"));
    camera.UpdateProperties();
    EXPECT_EQ(camera.GetFrameSize(), 12.5f);
    // For an unchanged field of view the eye distance is proportional to the frame size, so the
    // expected value is the old distance times 12.5 / 30. Written as a ratio, the check holds
    // whatever field of view is in force here.
    EXPECT_NEAR(camera.GetEyeDistance(), before * 12.5f / 30.0f, 1e-4f);
    EXPECT_NE(schematests::VariablesText(camera).find("    Camera_zoom 12.500000\n"), std::string::npos);
}

TEST_F(CameraObjectSchemaTest, AZoomThatIsNotANumberIsLoggedAndReplacedByTheDefault)
{
    ConsoleLogCapture console;
    // Infinities are treated like nan. The read itself reports success for all three words, and
    // the default is checked after UpdateProperties.
    for (const char* value : {"nan", "inf", "-inf"})
    {
        CCameraObject camera;
        // A value other than the default, so that finding 30 afterwards shows the bad zoom was
        // replaced and not that the field was left alone.
        camera.SetFrameSize(8.0f);
        ASSERT_TRUE(schematests::ReadVariablesText(camera, std::string("    Camera_zoom ") + value + "\n"));
        camera.UpdateProperties();
        EXPECT_EQ(camera.GetFrameSize(), 30.0f) << value;
    }
    EXPECT_NE(console.ReadLogBody().find("Camera_zoom is not a number; 30 used"), std::string::npos)
        << console.ReadLogBody();
}

TEST_F(CameraObjectSchemaTest, TheCamzChunkStillHoldsTheZoomReadFromText)
{
    using namespace objectchunkfile;
    CCameraObject camera;
    // Save follows without an UpdateProperties call between, so the chunk shows the number just as
    // the text reader left it in the field.
    ASSERT_TRUE(schematests::ReadVariablesText(camera, "    Camera_zoom 44\n"));
    std::vector<uint8_t> bytes = Save(camera);
    const std::vector<uint8_t> payload = Payload(bytes, "camz");
    // The size is checked before the memcpy below, which takes four bytes from the payload and
    // would read past a shorter one.
    ASSERT_EQ(payload.size(), size_t(CCameraObject::kFrameChunkSize));
    float stored = 0.0f;
    std::memcpy(&stored, payload.data(), 4);
    EXPECT_EQ(stored, 44.0f);
    CCameraObject loaded;
    Load(loaded, bytes);
    EXPECT_EQ(loaded.Camera_zoom, 44.0f);
}

// ---- The object camera of the game control ---------------------------------------------------

class CameraObjectSchemaControlTest : public CameraObjectSchemaTest
{
protected:
    // The steps build on each other: first the schemas of the base fixture, then the matrix
    // stacks, then the current camera, and the game control last. TearDown takes the last two down
    // in the opposite order.
    void SetUp() override
    {
        // This override replaces the base version, so the schemas are built only because it is
        // called here by name.
        CameraObjectSchemaTest::SetUp();
        rCreateMatrixStacks();
        SetCurrentCamera(std::make_unique<TPPGameCamera>(640, 480));
        // SetCurrentCamera has been given the owning pointer, so the fixture borrows the object
        // back through the global. The static_cast holds because the object just installed is a
        // TPPGameCamera.
        camera = static_cast<TPPGameCamera*>(gCurrentCamera);
        control = std::make_unique<CGameControl>();
    }
    void TearDown() override
    {
        // The control goes first, so the current camera still exists for as long as the control
        // does.
        control.reset();
        DeleteCurrentCamera();
    }

    // Borrowed, not owned: it must not be deleted here, and it is no longer valid after
    // DeleteCurrentCamera.
    TPPGameCamera* camera = nullptr;
    std::unique_ptr<CGameControl> control;
};

// The eye stands behind the object by the zoom over tan(fov / 2) plus the added distance;
// an object that is no camera place counts as a zoom of 1.
TEST_F(CameraObjectSchemaControlTest, TheObjectCameraMovesToTheCameraPlacesZoom)
{
    CCameraObject place;
    place.SetFrameSize(12.0f);
    // The matrix is written directly, without a setter: no rotation, and the position in the
    // fourth row.
    place.renderMatrix = Matrix::IDENTITY;
    place.renderMatrix[3] = Vector(4.0f, 5.0f, 6.0f, 1.0f);
    CBaseObject plain;
    // Both objects stand at the same place, so a different zoom can come only from what kind of
    // object each one is.
    plain.renderMatrix = place.renderMatrix;
    // The field of view is in degrees, so half of it in radians is fov * pi / 360. For 90 the
    // tangent is 1 and the camera place gives 12 / 1 + 5 = 17; for 60 it is about 0.577 and gives
    // about 20.78 with nothing added; the plain object gives 1 / 1 + 5 = 6.
    const struct
    {
        CBaseObject* object;
        float addDistance;
        float fov;
        float zoom;
    } cases[] = {
        {&place, 5.0f, 90.0f, 12.0f / std::tan(0.25f * kPi) + 5.0f},
        {&place, 0.0f, 60.0f, 12.0f / std::tan(kPi / 6.0f)},
        {&plain, 5.0f, 90.0f, 1.0f + 5.0f},
    };
    for (const auto& c : cases)
    {
        // One control serves all the cases without a reset, so each call also has to replace the
        // target left by the case before it.
        control->UseObjectCamera(c.object, c.addDistance, c.fov);
        EXPECT_EQ(control->GetCameraMode(), 2);
        EXPECT_NEAR(control->GetTransitionTargetZoom(), c.zoom, 1e-4f) << c.fov;
        // The target is checked before this call and the current zoom after it: a single
        // ApplyCamera must bring the camera all the way to the target.
        control->ApplyCamera(0.0f, 1);
        EXPECT_NEAR(control->GetCameraZoom(), c.zoom, 1e-4f) << c.fov;
        // The position stays that of the object in every case. The distance to the eye is held in
        // the zoom alone and is not added to these coordinates.
        const CVector3 position = control->GetCameraPosition();
        EXPECT_EQ(position.x, 4.0f);
        EXPECT_EQ(position.y, 5.0f);
        EXPECT_EQ(position.z, 6.0f);
    }
}

// ---- Scene files ------------------------------------------------------------------------------

class CameraObjectSchemaSceneTest : public SceneFolderFixture
{
protected:
    // An object made as the editor makes it, named and placed.
    template <typename T>
    T* Create(CBaseTemplate* objectTemplate, CBaseObject* parent, const char* name, float x)
    {
        CBaseObject* object = gObjectManager->CreateObjectFromTemplate(objectTemplate, parent, true, false);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a pointer. The null test below does the early return
        // instead.
        EXPECT_NE(object, nullptr) << name;
        if (object == nullptr)
            return nullptr;
        object->Rename(name);
        object->SetPosition(x, 2.0f, 3.0f);
        // Gives null when the template produced another class, although the object has been named
        // and placed by then. Callers therefore check the result before they use it.
        return dynamic_cast<T*>(object);
    }
};

TEST_F(CameraObjectSchemaSceneTest, FlagsPathsAndCamerasKeepTheirKeysThroughASceneFile)
{
    CBaseTemplate* pathTemplate = m_templates->CreateTemplate(TYPE_PATH, "Route", nullptr);
    CBaseTemplate* flagTemplate = m_templates->CreateTemplate(TYPE_FLAG, "Waypoint", nullptr);
    CBaseTemplate* cameraTemplate = m_templates->CreateTemplate(TYPE_CAMERA, "Viewpoint", nullptr);
    ASSERT_TRUE(pathTemplate && flagTemplate && cameraTemplate);

    auto* path = Create<CPathObject>(pathTemplate, nullptr, "Route1", 0.0f);
    ASSERT_NE(path, nullptr);
    path->Path_looped = 1;
    path->Path_width = 3.5f;
    path->Path_height = 25.0f;
    path->Wall_path = 1;
    path->Is_Band = 1;
    path->Collides_With_Characters = 0;
    path->Collides_With_Dynamic = 1;
    path->Collides_With_Camera = 1;
    path->AI_path_id = 9;
    // Both flags get the path as parent, and the order of creation matters: after loading, Flag1
    // must still find Flag2 as its next flag.
    auto* first = Create<CFlagObject>(flagTemplate, path, "Flag1", 1.0f);
    auto* second = Create<CFlagObject>(flagTemplate, path, "Flag2", 2.0f);
    ASSERT_TRUE(first && second);
    CTextProperty::AssignText(first->Play_script, "Guard:Wait(2)");
    // The two options together make the 5 that is expected in the text as "Flags 5" and again
    // after loading. The second flag gets neither options nor a script, so its defaults make the
    // same trip.
    first->Flags = CFlagObject::kOptionUp | CFlagObject::kOptionRight;
    auto* view = Create<CCameraObject>(cameraTemplate, nullptr, "View1", 8.0f);
    // This camera keeps the default of 30, so its zoom line differs from the 14.25 of View1 and
    // can be found and removed on its own further down.
    auto* plainView = Create<CCameraObject>(cameraTemplate, nullptr, "View2", 9.0f);
    ASSERT_TRUE(view && plainView);
    view->SetFrameSize(14.25f);

    // The name given to the loader stands for a folder; the text that is read and edited below is
    // the file scene.sce inside it.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\route.scene", 0));
    const std::string text = ReadFile(Scene("route.scene") / "scene.sce");
    // Each expected line includes its indent and its line break, so a longer number such as 90
    // cannot pass for the 9 of AI_path_id.
    for (const char* line : {"    Path_width 3.500000\n", "    Path_height 25.000000\n", "    AI_path_id 9\n",
                             "    Collides_With_Characters 0\n", "    Play_script Guard:Wait(2)\n",
                             "    Flags 5\n", "    Camera_zoom 14.250000\n", "    Camera_zoom 30.000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    for (const char* unwritten :
         {"s_pathobject_blk1", "Path_properties", "Flag_properties", "Camera_properties"})
        EXPECT_EQ(text.find(unwritten), std::string::npos) << unwritten;

    // A scene file whose camera names no zoom: the camera keeps its default.
    const size_t plainZoom = text.find("    Camera_zoom 30.000000\n");
    ASSERT_NE(plainZoom, std::string::npos);
    std::string edited = text;
    // Removes the whole line with its line break, so the neighbouring lines stay intact. View1
    // keeps its own line, which reads 14.250000.
    edited.erase(plainZoom, std::strlen("    Camera_zoom 30.000000\n"));
    WriteFile(Scene("route.scene") / "scene.sce", edited);

    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\route.scene", 0));
    // From here on the objects are looked up by name in the loaded scene; the pointers from before
    // the save are not used again.
    auto* loadedPath = dynamic_cast<CPathObject*>(Find("Route1"));
    auto* loadedFirst = dynamic_cast<CFlagObject*>(Find("Flag1"));
    auto* loadedSecond = dynamic_cast<CFlagObject*>(Find("Flag2"));
    auto* loadedView = dynamic_cast<CCameraObject*>(Find("View1"));
    auto* loadedPlain = dynamic_cast<CCameraObject*>(Find("View2"));
    ASSERT_TRUE(loadedPath && loadedFirst && loadedSecond && loadedView && loadedPlain) << Log();
    EXPECT_EQ(loadedPath->Path_looped, 1);
    EXPECT_EQ(loadedPath->Path_width, 3.5f);
    EXPECT_EQ(loadedPath->Path_height, 25.0f);
    EXPECT_EQ(loadedPath->Wall_path, 1);
    EXPECT_EQ(loadedPath->Is_Band, 1);
    EXPECT_EQ(loadedPath->Collides_With_Characters, 0);
    EXPECT_EQ(loadedPath->Collides_With_Dynamic, 1);
    EXPECT_EQ(loadedPath->Collides_With_Camera, 1);
    EXPECT_EQ(loadedPath->AI_path_id, 9);
    EXPECT_EQ(loadedFirst->belongsTo, loadedPath);
    ASSERT_NE(loadedFirst->Play_script, nullptr);
    EXPECT_STREQ(loadedFirst->Play_script, "Guard:Wait(2)");
    EXPECT_EQ(loadedFirst->Flags, 5);
    // A flag without a script comes back with a null pointer, not with an empty text, so code that
    // reads Play_script has to allow for null.
    EXPECT_EQ(loadedSecond->Play_script, nullptr);
    EXPECT_EQ(loadedSecond->Flags, 0);
    EXPECT_EQ(loadedFirst->FindNextFlag(), loadedSecond);
    EXPECT_EQ(loadedView->GetFrameSize(), 14.25f);
    // No line in the edited file gives this camera a zoom, so the 30 can come only from the
    // default.
    EXPECT_EQ(loadedPlain->GetFrameSize(), 30.0f);
}
