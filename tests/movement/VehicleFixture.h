// Vehicles for the vehicle tests: a vehicle template whose geometry holds named wheel and
// body nodes (some turned at rest), a driver template with named bones, and the script host
// with its console. Objects the tests bind are unbound before the templates go.
#pragma once

#include "script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/Matrix.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "movement/VehicleKinds.h"
#include "scene/FrameClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vehiclefixture
{
struct VehicleNode
{
    const char* name;
    CVector3 translation;
    // Rest rotation about x, y and z in degrees.
    CVector3 angles;
};

// Nodes under the first one, each with its rest translation and rotation.
inline void SetNodes(CMeshGeometry& geometry, const std::vector<VehicleNode>& rows)
{
    const int32_t count = static_cast<int32_t>(rows.size());
    auto nodes = std::make_unique<CMeshNode[]>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        CProceduralNodeTransform rest;
        rest.SetAngles(rows[i].angles);
        rest.SetTranslation(rows[i].translation);
        nodes[i].SetName(rows[i].name);
        nodes[i].nodeIndex = uint8_t(i);
        nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : 0;
        nodes[i].childCount = i == 0 ? uint8_t(count - 1) : 0;
        nodes[i].restPose = rest.GetTransform();
        nodes[i].typeBits = MESH_NODE_MESH;
    }
    geometry.SetNodes(count, std::move(nodes));
}

// The bone-override entry of a node in the object's mixer; null when there is none.
inline const CProceduralNodeTransform* OverrideOf(CMeshObject& object, int32_t node)
{
    CAnimationMixer* mixer = object.GetAnimationMixer();
    if (mixer == nullptr)
        return nullptr;
    for (const auto& entry : mixer->EnsureBoneOverrideChannel()->entries)
        if (entry->node == node)
            return entry.get();
    return nullptr;
}
} // namespace vehiclefixture

class VehicleFixture : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedFrameSeconds = gFrameClock.CurrentFrameElapsedTime;
        vehicleTemplate.SetDefaults();
        vehicleTemplate.Forward_wheel_radius = 1.0f;
        vehicleTemplate.Backward_wheel_radius = 2.0f;
        vehiclefixture::SetNodes(*vehicleTemplate.GetMeshData(), {{"Root", {0, 0, 0}, {0, 0, 0}},
                                                                  {"wheel_fl", {1, 0, 2}, {0, 0, 0}},
                                                                  {"wheel_fr", {-1, 0, 2}, {0, 0, 0}},
                                                                  {"wheel_rl", {1, 0, -2}, {30, 0, 0}},
                                                                  {"wheel_rr", {-1, 0, -2}, {0, 0, 90}}});
        driverTemplate.SetDefaults();
        vehiclefixture::SetNodes(*driverTemplate.GetMeshData(), {{"Root", {0, 0, 0}, {0, 0, 0}},
                                                                 {"Spine", {0, 1, 0}, {0, 0, 0}},
                                                                 {"Head", {0, 3, 0.5f}, {0, 0, 0}}});
        console.TakeLines();
    }

    void TearDown() override
    {
        while (!m_owned.empty())
            Destroy(m_owned.back());
        gFrameClock.CurrentFrameElapsedTime = m_savedFrameSeconds;
        ScriptHostFixture::TearDown();
    }

    // A new object of the class bound to the vehicle template (or the given one), owned by
    // the fixture until Destroy or the end of the test.
    template <typename T> T* Make(CBaseTemplate* with = nullptr)
    {
        T* object = new T();
        object->objectTemplate = with ? with : &vehicleTemplate;
        m_owned.push_back(object);
        return object;
    }

    // A driver character bound to the driver template.
    CBaseCharacterObject* MakeDriver() { return Make<CBaseCharacterObject>(&driverTemplate); }

    void Destroy(CBaseObject* object)
    {
        for (auto it = m_owned.begin(); it != m_owned.end(); ++it)
        {
            if (*it != object)
                continue;
            m_owned.erase(it);
            if (object->belongsTo)
                object->belongsTo->RemoveChild(object);
            object->objectTemplate = nullptr;
            delete object;
            return;
        }
    }

    bool Logged(const std::string& text)
    {
        for (const ConsoleLine& line : console.TakeLines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    CAnimationManager animationNames;
    CVehicleTemplate vehicleTemplate{81, "jeep_int", nullptr};
    CBaseCharacterTemplate driverTemplate{82, "driver_int", nullptr};
    std::vector<CBaseObject*> m_owned;
    float m_savedFrameSeconds = 0.0f;
};
