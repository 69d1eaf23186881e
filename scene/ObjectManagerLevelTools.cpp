// CObjectManager's level tools that are the scene's own: the lightmap pack, the AI-map
// layers (both kept by the world part), the class-word usage of templates and objects and
// the copying of object sets.
#include "scene/ObjectManager.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/LoadingProgress.h"
#include "files/MainFeel.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/SceneLoader.h"
#include "scene/SceneWorldPart.h"
#include "scene/TemplateManager.h"

#include <cstring>
#include <string>

namespace objectmanagerleveltools
{
bool IsWordBreak(char c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Hands each word of the text to the sink in order, without one leading '-' or '+': "-tank
// +tank;boss" gives the calls "tank", "tank" and "boss". Repeats are not merged here. The word
// pointer refers to a local buffer that is cleared right after the call, so a sink must copy what
// it keeps.
void RecordWords(const char* text, const std::string& label, CObjectManager::NameUsageSink sink,
                 void* context)
{
    // Only a text that is exactly "*" is ignored; a "*" standing among other words is still
    // reported as a word.
    if (text == nullptr || std::strcmp(text, "*") == 0)
        return;
    std::string word;
    for (const char* c = text;; ++c)
    {
        // The terminator counts as a break too, so the last word is reported before the loop ends.
        if (*c == '\0' || IsWordBreak(*c))
        {
            size_t start = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
            // Drops the empty words between adjacent breaks ("a; b" has one) and a sign with
            // nothing after it.
            if (word.size() > start)
                sink(context, word.c_str() + start, label.c_str());
            word.clear();
            if (*c == '\0')
                break;
            continue;
        }
        word += *c;
    }
}
} // namespace objectmanagerleveltools

void CObjectManager::LoadLightmaps()
{
    gLoadingProgress.StartBlock(LoadingBlock::LOAD_PAKFILES, 5);
    if (gConsole)
        gConsole->BeginProgress("Loading Lightmaps");
    // Reset first, so that without a folder or a world part no value of an earlier load remains.
    lightmapPak = 0;
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder != nullptr && worldPart)
    {
        // The game uploads straight from the file; the editor keeps the entries and lets each
        // lightmap make its texture from them.
        lightmapPak =
            worldPart->LoadLightmaps(folder, gEngineMode == ENGINE_LOCAL_GAME,
                                     GetTextureSettings().Use_texture_compression_extension_if_available != 0,
                                     gSceneLoader.IsSceneKept());
    }
    if (gConsole)
        gConsole->EndProgress();
}

void CObjectManager::CreateLightmapTextures(const CLightmapsPak& pack)
{
    if (worldPart)
        worldPart->CreateLightmapTextures(
            pack, GetTextureSettings().Use_texture_compression_extension_if_available != 0,
            gSceneLoader.IsSceneKept());
}

// The layer is looked up by the object's id; -1 is the answer for a null object or when there is
// no world part.
int32_t CObjectManager::GetAIMapLayerIndexSlow(const CBaseObject* object) const
{
    return object != nullptr && worldPart ? worldPart->FindAIMapLayerOf(object->id) : -1;
}

void CObjectManager::EnableAIMapLayer(int32_t layer, bool enable)
{
    if (worldPart)
        worldPart->SetAIMapLayerEnabled(layer, enable);
    // Printed even when there is no world part, so the message alone does not prove that a layer
    // changed.
    ConsolePrint(COLOR_PURPLE, "%s AI layer: %d", enable ? "Enabling" : "Disabling", layer);
}

uint8_t CObjectManager::IsAIMapLayerEnabled(int32_t index) const
{
    return worldPart && worldPart->IsAIMapLayerEnabled(index) ? 1 : 0;
}

// Reports templates first, then objects; the label's "T:" or "O:" prefix tells the sink which kind
// uses the word.
void CObjectManager::CollectNameUsage(NameUsageSink sink, void* context)
{
    if (sink == nullptr)
        return;
    if (gTemplateManager)
    {
        int32_t position = 0;
        while (CBaseTemplate* objectTemplate = gTemplateManager->NextTemplate(position))
        {
            // Templates without a file name are left out. The label is a temporary that lives only
            // until RecordWords returns.
            if (objectTemplate->HasTemplateFileName())
                objectmanagerleveltools::RecordWords(objectTemplate->Object_class,
                                                     "T:" + objectTemplate->GetTemplateName(), sink, context);
        }
    }
    if (rootObject)
    {
        CDynArray<CBaseObject*> all;
        rootObject->CollectHierarchy(all, false);
        for (int32_t i = 0; i < all.GetCount(); ++i)
            objectmanagerleveltools::RecordWords(all[i]->Object_class_modifier,
                                                 std::string("O:") + all[i]->Name, sink, context);
    }
}

// With wholeHierarchy, the sets of all collected members go to the one target object; they are not
// spread over its children.
void CObjectManager::CopyObjectSets(CBaseObject* object, CBaseObject* source, bool wholeHierarchy)
{
    if (object == nullptr || source == nullptr)
        return;
    if (!wholeHierarchy)
    {
        source->CloneObjectSetsTo(object);
        return;
    }
    CDynArray<CBaseObject*> members;
    source->CollectHierarchy(members, true);
    for (int32_t i = 0; i < members.GetCount(); ++i)
        members[i]->CloneObjectSetsTo(object);
}
