// The lit object's surface as the graphics-card lightmap computation draws it.
#include "core/Console.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "render/Material.h"

#include <memory>

int32_t CObjectLightmapTexture::DrawReceiver(int32_t argument)
{
    auto* object = dynamic_cast<CMeshObject*>(m_object);
    if (object == nullptr || !object->EnsureRenderData())
        return 0;
    // The receiver is drawn at its lightmap coordinates, which the template keeps in a
    // second stream; a piece whose shader reads no lightmap was made without it.
    CMeshTemplate* meshTemplate = object->GetMeshTemplate();
    CVertexBuffer* lightmapStream = meshTemplate ? meshTemplate->lightmapVertexBuffer.get() : nullptr;
    std::vector<std::unique_ptr<CMeshRenderPiece>> copies;
    std::vector<CMaterial*> materials;
    materials.reserve(object->solidPieces.size());
    for (const auto& piece : object->solidPieces)
    {
        if (!piece || !piece->IsEnabled())
            continue;
        if (piece->stream1 == nullptr && lightmapStream == nullptr)
        {
            // Without lightmap coordinates the piece has no place in the lightmap.
            ConsolePrint(COLOR_RED, "Lightmap receiver %s has no lightmap coordinates to draw at",
                         object->Name);
            continue;
        }
        if (piece->stream1 == nullptr)
        {
            copies.push_back(std::make_unique<CMeshRenderPiece>(*piece));
            copies.back()->stream1 = lightmapStream;
            materials.push_back(copies.back().get());
        }
        else
            materials.push_back(piece.get());
    }
    const bool mirrored = gMirroredView;
    gMirroredView = true;
    const int32_t drawn = DrawReceiverMaterials(materials, argument);
    gMirroredView = mirrored;
    return drawn;
}
