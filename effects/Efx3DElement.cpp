// The shared part of visualisation elements: defaults and parameter tables of every kind,
// the factory, the element matrix, copying and the element's chunks.
#include "effects/Efx3DElement.h"

#include "files/ChunkSaver.h"
#include "render/BillboardMatrix.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// "effE": the enabled flag, a whole chunk of one byte.
constexpr const char* kEfx3DEnabledTag = "effE";

// Names and tags of the parameters every kind ends its table with.
#define EFX3D_FACE_CAMERA_INFOS                                                                              \
    {"Face camera", "fcCm"},                                                                                 \
    {                                                                                                        \
        "Face camera offset", "fCmO"                                                                         \
    }

// The position of an entry is the parameter's index, so these rows must run in step with the
// m_table the CEfx3DCylinder constructor fills. The compiler checks only that both have 19
// entries: with &Radius and &Height swapped in m_table, the height would be saved under "cylR" and
// shown as "Radius" without any error.
constexpr CEfx3DParameterInfo kCylinderInfos[] = {
    {"Latitude", "lati"},       {"Longitude", "long"},  {"Radius", "cylR"},     {"Height", "cylH"},
    {"Cull face", "culF"},      {"uTexRepeat", "uTeR"}, {"vTexRepeat", "vTeR"}, {"BottomColor", "boCo"},
    {"TopColor", "toCo"},       {"Texture", "text"},    {"BlendFunc", "blen"},  {"Position", "posi"},
    {"Rotation", "rota"},       {"TopRadius", "cyTR"},  {"Scale", "scal"},      {"Alpha Intensity", "alIn"},
    {"Additive color", "addC"}, EFX3D_FACE_CAMERA_INFOS};
// The order of chunks in a file, independent of the index order above: "lati" is index 0 but the
// third chunk. It holds the 19 parameter tags plus "effE". A tag left out here would simply not be
// read or written, since SerializeElement walks this list and not the parameters.
constexpr const char* kCylinderOrder[] = {"fcCm", "fCmO", "lati", "long", "cylR", "cylH", "culF",
                                          "uTeR", "vTeR", "boCo", "toCo", "text", "blen", "cyTR",
                                          "alIn", "effE", "posi", "rota", "scal", "addC"};

// Index order for the sphere. It differs from the cylinder's even for shared names ("Latitude" is
// index 2 here and 0 there), so an index means something only together with the element's kind.
constexpr CEfx3DParameterInfo kSphereInfos[] = {
    {"BlendFunc", "blen"},  {"Color", "colr"},           {"Latitude", "lati"},
    {"Longitude", "long"},  {"Sphere radius", "shpR"},   {"Cull face", "culF"},
    {"Position", "posi"},   {"Rotation", "rota"},        {"Texture", "text"},
    {"uTexRepeat", "uTeR"}, {"vTexRepeat", "vTeR"},      {"yTopCut", "yToC"},
    {"Scale", "scal"},      {"Alpha Intensity", "alIn"}, {"Additive color", "addC"},
    {"Hemisphere", "hemi"}, EFX3D_FACE_CAMERA_INFOS};
constexpr const char* kSphereOrder[] = {"fcCm", "fCmO", "blen", "colr", "lati", "long", "shpR",
                                        "culF", "text", "uTeR", "vTeR", "yToC", "alIn", "hemi",
                                        "effE", "posi", "rota", "scal", "addC"};

// "Face To Camera" (index 0, "faTC") and the shared "Face camera" (index 17, "fcCm") are two
// separate switches. CEfx3DElement::ComputeWorldMatrix reads only the shared one.
constexpr CEfx3DParameterInfo kRectangleInfos[] = {
    {"Face To Camera", "faTC"}, {"BlendFunc", "blen"},   {"Color", "colr"},
    {"Position", "posi"},       {"Rotation", "rota"},    {"Scale", "scal"},
    {"Texture", "text"},        {"uTexRepeat", "uTeR"},  {"vTexRepeat", "vTeR"},
    {"Alpha test", "alTe"},     {"Alpha write", "AwrT"}, {"Alpha Intensity", "alIn"},
    {"Additive color", "addC"}, {"Size scale", "scSI"},  {"Zbuffer write", "wtDB"},
    {"Two sided", "2Sid"},      {"Offset", "Ofst"},      EFX3D_FACE_CAMERA_INFOS};
// New tags may stand at any place in this list, as lookup goes by tag: "AwrT" is the last chunk
// although its parameter is index 10.
constexpr const char* kRectangleOrder[] = {"fcCm", "fCmO", "blen", "colr", "text", "uTeR", "vTeR",
                                           "alTe", "alIn", "faTC", "effE", "posi", "rota", "scal",
                                           "addC", "scSI", "wtDB", "2Sid", "Ofst", "AwrT"};

// The first two rows match the torus table in name, tag and index, but index 2 is "Num of
// segments" here and "Longitude" there, which matters when elements of different kinds are copied
// onto each other.
constexpr CEfx3DParameterInfo kFlatTorusInfos[] = {
    {"Inner radius", "innR"},    {"Outer radius", "outR"},   {"Num of segments", "segm"},
    {"BlendFunc", "blen"},       {"Color", "colr"},          {"Position", "posi"},
    {"Rotation", "rota"},        {"Scale", "scal"},          {"Texture", "text"},
    {"uTexRepeat", "uTeR"},      {"vTexRepeat", "vTeR"},     {"Alpha test", "alTe"},
    {"Alpha Intensity", "alIn"}, {"Additive color", "addC"}, EFX3D_FACE_CAMERA_INFOS};
constexpr const char* kFlatTorusOrder[] = {"fcCm", "fCmO", "blen", "colr", "text", "uTeR",
                                           "vTeR", "alTe", "segm", "innR", "outR", "alIn",
                                           "effE", "posi", "rota", "scal", "addC"};

constexpr CEfx3DParameterInfo kTorusInfos[] = {
    {"Inner radius", "innR"}, {"Outer radius", "outR"}, {"Longitude", "long"},       {"Latitude", "lati"},
    {"Texture", "text"},      {"uTexRepeat", "uTeR"},   {"vTexRepeat", "vTeR"},      {"Color", "colr"},
    {"Blend func", "blen"},   {"Alpha test", "alTe"},   {"Alpha Intensity", "alIn"}, {"Position", "posi"},
    {"Rotation", "rota"},     {"Scale", "scal"},        {"Additive color", "addC"},  EFX3D_FACE_CAMERA_INFOS};
// "effE" stands in the middle here, between "colr" and "blen". Its place differs from kind to
// kind, so the enabled flag cannot be handled before or after the whole list.
constexpr const char* kTorusOrder[] = {"fcCm", "fCmO", "innR", "outR", "long", "lati",
                                       "text", "uTeR", "vTeR", "colr", "effE", "blen",
                                       "alTe", "alIn", "posi", "rota", "scal", "addC"};

// Eight rows, six of them for parameters of the base class. Only "part" and "upda" belong to the
// emitter itself.
constexpr CEfx3DParameterInfo kParticleInfos[] = {
    {"Position", "posi"}, {"Rotation", "rota"},       {"Scale", "scal"},      {"Name", "part"},
    {"Generate", "upda"}, {"Additive color", "addC"}, EFX3D_FACE_CAMERA_INFOS};
constexpr const char* kParticleOrder[] = {"fcCm", "fCmO", "effE", "posi", "rota",
                                          "scal", "part", "upda", "addC"};

// There is no "addC" row. The base class still holds an AdditiveColor for a sound, but the passes
// that go through the table (evaluate, reset, copy, save) do not reach it.
constexpr CEfx3DParameterInfo kSoundInfos[] = {{"Position", "posi"},
                                               {"Rotation", "rota"},
                                               {"Scale", "scal"},
                                               {"Name", "sndN"},
                                               {"Play sound", "trig"},
                                               {"Sound range", "souR"},
                                               {"Sound small range", "soSR"},
                                               {"Volume", "volu"},
                                               {"Frequency randomizer", "frRa"},
                                               EFX3D_FACE_CAMERA_INFOS};
constexpr const char* kSoundOrder[] = {"fcCm", "fCmO", "effE", "posi", "rota", "scal",
                                       "sndN", "trig", "souR", "soSR", "volu", "frRa"};

// As with the sound, "addC" is absent, so AdditiveColor stays outside the table for lights. The
// colour that is keyed and saved is "colr".
constexpr CEfx3DParameterInfo kLightInfos[] = {{"Color", "colr"},
                                               {"Turned On", "turO"},
                                               {"Dynamic light", "dyLi"},
                                               {"Affects characters", "afCh"},
                                               {"Casts dynamic shadow", "cdSh"},
                                               {"Start falloff", "staF"},
                                               {"End falloff", "endF"},
                                               {"Draw light", "drLi"},
                                               {"Specular model", "spMo"},
                                               {"Specular color", "spCo"},
                                               {"Position", "posi"},
                                               {"Rotation", "rota"},
                                               {"Scale", "scal"},
                                               EFX3D_FACE_CAMERA_INFOS};
constexpr const char* kLightOrder[] = {"fcCm", "fCmO", "effE", "turO", "staF", "endF", "colr", "posi",
                                       "rota", "scal", "drLi", "spMo", "spCo", "afCh", "cdSh", "dyLi"};

// Shorter than the light's table: it has no row for dynamic light, character or shadow switches,
// nor for specular values. The constructor of CEfx3DSpotLight sets the dynamic flag on its light
// source instead.
constexpr CEfx3DParameterInfo kSpotLightInfos[] = {
    {"Color", "colr"},        {"Turned On", "turO"},     {"Start falloff", "staF"}, {"End falloff", "endF"},
    {"Draw light", "drLi"},   {"Position", "posi"},      {"Rotation", "rota"},      {"Scale", "scal"},
    {"Spread angle", "spAn"}, {"Spot exponent", "spEx"}, EFX3D_FACE_CAMERA_INFOS};
constexpr const char* kSpotLightOrder[] = {"fcCm", "fCmO", "effE", "turO", "staF", "endF", "colr",
                                           "posi", "rota", "scal", "drLi", "spAn", "spEx"};

#undef EFX3D_FACE_CAMERA_INFOS

// Indexed directly by the EFX3D_ constants, so the null at 6 must stay to keep "Sound" at 7 and
// the names after it in place. An entry does not mean the kind can be created: 4, 10 and 11 have
// names but no case in CreateEfx3DElement.
constexpr const char* kEfx3DKindNames[] = {
    "Cylinder", "Sphere", "Rectangle", "Flat torus", "Lissajou",           "Particle",
    nullptr,    "Sound",  "Torus",     "Light",      "Plasma (not ready)", "Fantasy Star (not ready)",
    "SpotLight"};

} // namespace

// --- Base ---------------------------------------------------------------------------------------

CEfx3DElement::CEfx3DElement()
    : Box(CVector3(-50.0f, -50.0f, -50.0f), CVector3(50.0f, 50.0f, 50.0f)), Position(0.0f, 0.0f, 0.0f),
      Rotation(0.0f, 0.0f, 0.0f), Scale(1.0f, 1.0f, 1.0f), AdditiveColor(0.5f, 0.5f, 0.5f, 1.0f),
      FaceCamera(false), FaceCameraOffset(0.0f)
{
    // Position, Rotation and Scale share one class. These marks tell the first two apart from a
    // plain vector; Scale gets neither.
    Position.IsPosition = 1;
    Rotation.IsRotation = 1;
    AdditiveColor.Optional = 1;
}

// When this body runs, the derived kind's members are already destroyed, and with them the array
// m_parameters points into. Clean-up that needs the parameters therefore belongs in the destructor
// of the kind.
CEfx3DElement::~CEfx3DElement() = default;

// Keeps the pointers and copies nothing, so the arrays must live as long as the element. The names
// and orders are static, and the parameter array is a member of the same object, which is one
// reason elements cannot be copied by constructor or assignment. Until a kind calls this the count
// is 0 and lookups by index or tag give null.
void CEfx3DElement::SetParameterTable(const CEfx3DParameterInfo* infos, CEfx3DParameter* const* parameters,
                                      int32_t count, const char* const* chunkOrder, int32_t chunkCount)
{
    m_infos = infos;
    m_parameters = parameters;
    m_parameterCount = count;
    m_chunkOrder = chunkOrder;
    m_chunkCount = chunkCount;
}

void CEfx3DElement::ApplyStoredValues()
{
    // Reads the table directly and not through the virtual GetParameter, because it runs inside
    // constructors. The base constructor has finished by then, so the shared parameters in the
    // table are covered along with the kind's own.
    for (int32_t i = 0; i < m_parameterCount; ++i)
        m_parameters[i]->ApplyStoredValue();
}

// Works from the Current values, so the parameters must have been evaluated for the wanted time
// first. Example with no rotation, an identity parent, scale 2 and position (10, 0, 0): the point
// (1, 0, 0) is scaled to (2, 0, 0) and then moved to (12, 0, 0). With the factors the other way
// round the position would be scaled too, giving 22.
void CEfx3DElement::ComputeWorldMatrix(Matrix& out, const Matrix& parent)
{
    // Row vectors: a point passes the scale first and the parent last. `a * b` is the
    // product that applies b first.
    const Matrix translated =
        parent * LoadTranslation(Position.Current[0], Position.Current[1], Position.Current[2]);
    // Starting from identity leaves the z scale at 1, which the camera-facing case relies on. Only
    // the other branch fills in m[2][2].
    Matrix scale = Matrix::IDENTITY;
    scale.m[0][0] = Scale.Current[0];
    scale.m[1][1] = Scale.Current[1];
    if (FaceCamera.Current == 0)
    {
        scale.m[2][2] = Scale.Current[2];
        out = translated * LoadXRotation(Rotation.Current[0]) * LoadYRotation(Rotation.Current[1]) *
              LoadZRotation(Rotation.Current[2]) * scale;
        return;
    }
    // Facing the camera keeps only the turn about the line of sight and the flat scale.
    Matrix billboard;
    // The billboard is built from the matrix already holding position and parent, so the element
    // turns about its own place. Rotation x and y are not applied in this case.
    BuildBillboardMatrix(billboard, translated, 1, FaceCameraOffset.GetValue(), nullptr, nullptr);
    out = billboard * LoadZRotation(Rotation.Current[2]) * scale;
}

// Copies the enabled flag and parameters only. Owner, Kind, Box, the two marker flags and the play
// times of the target stay as they were, so the target should already be an element of the wanted
// kind.
void CEfx3DElement::CopyElementFrom(const CEfx3DElement& other)
{
    Enabled = other.Enabled;
    for (int32_t i = 0;; ++i)
    {
        const CEfx3DParameter* source = other.GetParameter(i);
        CEfx3DParameter* target = GetParameter(i);
        // Stops at the end of the shorter table. Copying a torus (17 parameters) onto a particle
        // element (8) looks at indices 0 to 7 and leaves the rest.
        if (source == nullptr || target == nullptr)
            break;
        // Kinds of one index agree between elements of one kind; a foreign element's
        // parameter of another kind is not taken.
        if (source->Kind == target->Kind && source->StringKind == target->StringKind)
            target->CopyFrom(*source);
    }
}

// Leaves Box untouched as well. Sounds and spot lights do not override this, so they keep the box
// of 50 units to each side from the constructor unless other code sets it.
void CEfx3DElement::DrawElement(const Matrix&, bool, float) {}

const char* CEfx3DElement::GetParameterName(int32_t index) const
{
    return index >= 0 && index < m_parameterCount ? m_infos[index].name : nullptr;
}

// Null for a negative index or one past the last. The loops in CopyElementFrom, EvaluateParameters
// and ResetParameters use that null as their end mark, so an override must not return null for an
// index in the middle.
CEfx3DParameter* CEfx3DElement::GetParameter(int32_t index)
{
    return index >= 0 && index < m_parameterCount ? m_parameters[index] : nullptr;
}

const char* CEfx3DElement::GetParameterTag(int32_t index) const
{
    return index >= 0 && index < m_parameterCount ? m_infos[index].tag : nullptr;
}

// A linear search with exact, case-sensitive comparison, where the first match wins. Tags must
// therefore be unique within a kind, and the argument must not be null. "effE" gives null, since
// the enabled flag is not a parameter.
CEfx3DParameter* CEfx3DElement::FindParameterByTag(const char* tag)
{
    for (int32_t i = 0; i < m_parameterCount; ++i)
        if (std::strcmp(m_infos[i].tag, tag) == 0)
            return m_parameters[i];
    return nullptr;
}

// One routine serves both reading and writing: the direction lies in the ChunkSaver, and the chunk
// order is the same for both.
void CEfx3DElement::SerializeElement(ChunkSaver& file)
{
    for (int32_t i = 0; i < m_chunkCount; ++i)
    {
        const char* tag = m_chunkOrder[i];
        // The enabled flag is a plain byte of the element with no row in the parameter table, so
        // it has to be caught before the lookup, which would find nothing and skip it.
        if (std::strcmp(tag, kEfx3DEnabledTag) == 0)
        {
            file.Process(ChunkSaver::OP_WHOLE, kEfx3DEnabledTag, 1, &Enabled);
            continue;
        }
        // A tag in the order list that no parameter carries is passed over silently. A misspelt
        // tag therefore shows up only as a value missing from the file.
        if (CEfx3DParameter* parameter = FindParameterByTag(tag))
            parameter->SerializeChunk(tag, file);
    }
}

void CEfx3DElement::ResetElement() {}

// Primitives need no work between evaluation and drawing and keep this empty version. Particles,
// sounds and both light kinds override it.
void CEfx3DElement::UpdateElement(const Matrix&, bool) {}

void CEfx3DElement::PreloadElementResources() {}

// Must come before UpdateElement and DrawElement in a frame, since these work from the values
// evaluated here.
void CEfx3DElement::EvaluateParameters(const CGameTime& playTime)
{
    for (int32_t i = 0;; ++i)
    {
        CEfx3DParameter* parameter = GetParameter(i);
        if (parameter == nullptr)
            break;
        parameter->Evaluate(playTime);
    }
}

void CEfx3DElement::ResetParameters()
{
    for (int32_t i = 0;; ++i)
    {
        CEfx3DParameter* parameter = GetParameter(i);
        if (parameter == nullptr)
            break;
        parameter->ResetParameter();
    }
    // Comes last so that an override, such as the particle's, finds the parameters already reset.
    ResetElement();
}

// --- Kinds ----------------------------------------------------------------------------------------

CEfx3DCylinder::CEfx3DCylinder()
    : Latitude(3), Longitude(10), Radius(10.0f), Height(20.0f), CullFace(true), UTexRepeat(1.0f),
      VTexRepeat(1.0f), BottomColor(1.0f, 1.0f, 1.0f, 1.0f), TopColor(0.0f, 0.0f, 1.0f, 0.5f), BlendFunc(0),
      TopRadius(10.0f),
      AlphaIntensity(1.0f, true), m_table{&Latitude,      &Longitude,  &Radius,          &Height,
                                          &CullFace,      &UTexRepeat, &VTexRepeat,      &BottomColor,
                                          &TopColor,      &Texture,    &BlendFunc,       &Position,
                                          &Rotation,      &TopRadius,  &Scale,           &AlphaIntensity,
                                          &AdditiveColor, &FaceCamera, &FaceCameraOffset}
{
    // Both marks are set on the members themselves. The table holds only their addresses, so it
    // shows the marks without being rebuilt.
    TopColor.Optional = 1;
    TopRadius.Optional = 1;
    // Call this once at the end of the constructor: it also makes the stored defaults current, so
    // a new element can be used before its first evaluation.
    InstallParameterTable(kCylinderInfos, m_table, kCylinderOrder);
}

CEfx3DSphere::CEfx3DSphere()
    : BlendFunc(0), Color(1.0f, 1.0f, 1.0f, 0.5f), Latitude(18), Longitude(36), SphereRadius(10.0f),
      CullFace(true), UTexRepeat(1.0f), VTexRepeat(1.0f), YTopCut(1.0f), AlphaIntensity(1.0f, true),
      Hemisphere(false), m_table{&BlendFunc,  &Color,      &Latitude,        &Longitude,      &SphereRadius,
                                 &CullFace,   &Position,   &Rotation,        &Texture,        &UTexRepeat,
                                 &VTexRepeat, &YTopCut,    &Scale,           &AlphaIntensity, &AdditiveColor,
                                 &Hemisphere, &FaceCamera, &FaceCameraOffset}
{
    InstallParameterTable(kSphereInfos, m_table, kSphereOrder);
}

CEfx3DRectangle::CEfx3DRectangle()
    : FaceToCamera(false), BlendFunc(0), Color(1.0f, 1.0f, 1.0f, 0.5f), UTexRepeat(1.0f), VTexRepeat(1.0f),
      AlphaTest(true), AlphaWrite(false), AlphaIntensity(1.0f, true), SizeScale(1.0f), ZBufferWrite(true),
      TwoSided(true),
      Offset(0.0f), m_table{&FaceToCamera, &BlendFunc,      &Color,         &Position,        &Rotation,
                            &Scale,        &Texture,        &UTexRepeat,    &VTexRepeat,      &AlphaTest,
                            &AlphaWrite,   &AlphaIntensity, &AdditiveColor, &SizeScale,       &ZBufferWrite,
                            &TwoSided,     &Offset,         &FaceCamera,    &FaceCameraOffset}
{
    // The rectangle is the one kind whose constructor sets this on its texture; the others keep
    // the default of CEfx3DTextureParameter.
    Texture.Clamp = 1;
    InstallParameterTable(kRectangleInfos, m_table, kRectangleOrder);
}

CEfx3DFlatTorus::CEfx3DFlatTorus()
    : InnerRadius(2.0f), OuterRadius(20.0f), Segments(10), BlendFunc(0), Color(1.0f, 1.0f, 1.0f, 0.5f),
      UTexRepeat(1.0f), VTexRepeat(1.0f), AlphaTest(true),
      AlphaIntensity(1.0f, true), m_table{&InnerRadius,    &OuterRadius,   &Segments,   &BlendFunc,
                                          &Color,          &Position,      &Rotation,   &Scale,
                                          &Texture,        &UTexRepeat,    &VTexRepeat, &AlphaTest,
                                          &AlphaIntensity, &AdditiveColor, &FaceCamera, &FaceCameraOffset}
{
    InstallParameterTable(kFlatTorusInfos, m_table, kFlatTorusOrder);
}

CEfx3DTorus::CEfx3DTorus()
    : InnerRadius(5.0f), OuterRadius(20.0f), Longitude(8), Latitude(4), UTexRepeat(1.0f), VTexRepeat(1.0f),
      Color(1.0f, 1.0f, 1.0f, 0.5f), BlendFunc(0), AlphaTest(true),
      AlphaIntensity(1.0f, true), m_table{&InnerRadius,     &OuterRadius, &Longitude,      &Latitude,
                                          &Texture,         &UTexRepeat,  &VTexRepeat,     &Color,
                                          &BlendFunc,       &AlphaTest,   &AlphaIntensity, &Position,
                                          &Rotation,        &Scale,       &AdditiveColor,  &FaceCamera,
                                          &FaceCameraOffset}
{
    InstallParameterTable(kTorusInfos, m_table, kTorusOrder);
}

CEfx3DParticle::CEfx3DParticle()
    : Generate(true), m_table{&Position, &Rotation,      &Scale,      &Name,
                              &Generate, &AdditiveColor, &FaceCamera, &FaceCameraOffset}
{
    InstallParameterTable(kParticleInfos, m_table, kParticleOrder);
}

void CEfx3DParticle::SerializeElement(ChunkSaver& file)
{
    // The base call has to come first. On a read it fills Generate.Stored, and taking LastGenerate
    // before it would record the default (on) instead of the switch in the file.
    CEfx3DElement::SerializeElement(file);
    // A file read (or written) leaves the emitter as the stored switch has it.
    LastGenerate = Generate.Stored;
}

CEfx3DSound::CEfx3DSound()
    : PlaySound(false), SoundRange(200.0f), SoundSmallRange(30.0f), Volume(1.0f),
      FrequencyRandomizer(0.0f), m_table{&Position,
                                         &Rotation,
                                         &Scale,
                                         &Name,
                                         &PlaySound,
                                         &SoundRange,
                                         &SoundSmallRange,
                                         &Volume,
                                         &FrequencyRandomizer,
                                         &FaceCamera,
                                         &FaceCameraOffset}
{
    // The wave name has no default in the initialiser list, and "Play sound" starts unfired, so a
    // new sound element asks for nothing until it is given values.
    InstallParameterTable(kSoundInfos, m_table, kSoundOrder);
}

CEfx3DLight::CEfx3DLight()
    : Color(1.0f, 1.0f, 1.0f, 1.0f), TurnedOn(true), DynamicLight(true), AffectsCharacters(true),
      CastsDynamicShadow(false), StartFalloff(0.01f), EndFalloff(30.0f), DrawLight(true),
      SpecularModel(false), SpecularColor(1.0f, 1.0f, 1.0f, 1.0f),
      m_table{&Color,        &TurnedOn,   &DynamicLight, &AffectsCharacters, &CastsDynamicShadow,
              &StartFalloff, &EndFalloff, &DrawLight,    &SpecularModel,     &SpecularColor,
              &Position,     &Rotation,   &Scale,        &FaceCamera,        &FaceCameraOffset}
{
    InstallParameterTable(kLightInfos, m_table, kLightOrder);
}

CEfx3DSpotLight::CEfx3DSpotLight()
    : Color(1.0f, 1.0f, 1.0f, 1.0f), TurnedOn(true), StartFalloff(10.0f), EndFalloff(40.0f), DrawLight(true),
      SpreadAngle(20.0f),
      SpotExponent(10.0f), m_table{&Color,       &TurnedOn,     &StartFalloff, &EndFalloff,
                                   &DrawLight,   &Position,     &Rotation,     &Scale,
                                   &SpreadAngle, &SpotExponent, &FaceCamera,   &FaceCameraOffset}
{
    InstallParameterTable(kSpotLightInfos, m_table, kSpotLightOrder);
    // This kind has no "Dynamic light" parameter that could switch the flag, so it is set once
    // here. The OR keeps whatever flags CLightSource starts with.
    Light.flags |= LIGHT_DYNAMIC;
}

// --- Factory ----------------------------------------------------------------------------------------

std::unique_ptr<CEfx3DElement> CreateEfx3DElement(int32_t kind)
{
    std::unique_ptr<CEfx3DElement> element;
    switch (kind)
    {
    case EFX3D_CYLINDER:
        element = std::make_unique<CEfx3DCylinder>();
        break;
    case EFX3D_SPHERE:
        element = std::make_unique<CEfx3DSphere>();
        break;
    case EFX3D_RECTANGLE:
        element = std::make_unique<CEfx3DRectangle>();
        break;
    case EFX3D_FLAT_TORUS:
        element = std::make_unique<CEfx3DFlatTorus>();
        break;
    case EFX3D_PARTICLE:
        element = std::make_unique<CEfx3DParticle>();
        break;
    case EFX3D_SOUND:
        element = std::make_unique<CEfx3DSound>();
        break;
    case EFX3D_TORUS:
        element = std::make_unique<CEfx3DTorus>();
        break;
    case EFX3D_LIGHT:
        element = std::make_unique<CEfx3DLight>();
        break;
    case EFX3D_SPOT_LIGHT:
        element = std::make_unique<CEfx3DSpotLight>();
        break;
    default:
        // Leaves before the kind is written below, as there is no element to write it to. Kinds 4,
        // 10 and 11 end here although they have constants and names.
        return nullptr;
    }
    // Kind is still -1 while the constructors run, so they must not depend on it. An element made
    // without this factory keeps -1 until someone sets it.
    element->Kind = kind;
    return element;
}

const char* GetEfx3DKindName(int32_t kind)
{
    // The range test must come before the array access. A null result has two sources: a number
    // outside 0 to 12, or the empty place at 6.
    return kind >= 0 && kind < static_cast<int32_t>(std::size(kEfx3DKindNames)) ? kEfx3DKindNames[kind]
                                                                                : nullptr;
}

// Apply this once, at the point of drawing, and keep the unmapped value in the parameter: a second
// pass would turn 3 into 2 and then into 4. It cannot be undone either, since 2 and 4 both give 4.
int32_t MapEfx3DBlendRow(int32_t blendFunc)
{
    switch (blendFunc)
    {
    case 2:
        return 4;
    case 3:
        return 2;
    default:
        // Values outside the known ones, negative included, pass through without a range check, so
        // the row is only as valid as the parameter it came from.
        return blendFunc;
    }
}
