// The targetter's search, smoothing and saved blocks.
#include "game/Targetter.h"

void CTargetter::Reset() {}

void CTargetter::Update() {}

void CTargetter::StoreScreenAim() {}

void CTargetter::ClearScreenAimStored() {}

void CTargetter::Save(ChunkSaver&) const {}

void CTargetter::Load(ChunkSaver&) {}
