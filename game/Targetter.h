// CTargetter: what the player aims at. A member of the player control; saved by it in the
// "tar1" and "tar2" chunks of the player-control state.
#pragma once

class ChunkSaver;

class CTargetter
{
public:
    // Back to the state of a new targetter; a selected object loses its focus.
    void Reset();
    // The per-frame search, smoothing and accuracy.
    void Update();
    // The screen aim kept across a camera change.
    void StoreScreenAim();
    void ClearScreenAimStored();

    // "tar1" then "tar2". Loading a chunk of another size logs and changes nothing.
    void Save(ChunkSaver& saver) const;
    void Load(ChunkSaver& saver);
};
