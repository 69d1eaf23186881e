// CAnimationNode: a named node of an animation mixer, bound to one bone, holding the
// channels that play on that bone and the bones below it (until a lower node takes over by
// its weight), with the bit set of its procedural channel keys.
#pragma once

#include "mesh/animation/TreeNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimationBone;
class CAnimationChannel;
class CProceduralAnimationChannel;
class CGameTime;

class CAnimationNode : public CTreeNode
{
public:
    // The name (empty for none) and the bone name text as given.
    CAnimationNode(const char* nodeName, const char* boneNameText);
    ~CAnimationNode() override;

    const char* GetName() const { return name.empty() ? nullptr : name.c_str(); }
    const char* GetBoneName() const { return boneName.empty() ? nullptr : boneName.c_str(); }
    CAnimationNode* GetParentNode() const { return static_cast<CAnimationNode*>(parent); }

    void AppendChannel(std::unique_ptr<CAnimationChannel> channel);
    // The first channel with the key, or null.
    CAnimationChannel* FindChannel(int32_t key) const;
    // Removes and deletes the channel.
    void DeleteChannel(CAnimationChannel* channel);
    // Deletes every channel and empties the procedural-key bits.
    void DeleteAllChannels();
    // A procedural channel with the lowest free key -2 - i, appended.
    CProceduralAnimationChannel* NewProceduralChannel();
    // Frees the bit of a procedural key.
    void FreeProceduralKey(int32_t key);
    // Every other channel of the group releases at time (see the start flags 0x80, 0x1000).
    void FadeOutOthers(CAnimationChannel* newChannel, uint32_t flags, float fadeInTime, bool recursing,
                       const CGameTime& time);
    // Stops every channel with its slot's Release-time (0.1 s without a slot).
    void ReleaseAllAnimations(bool recursive);
    // Removes and deletes the finished channels of the group.
    void RemoveFinishedChannels(int32_t group);
    // "Number: %d" and each channel's debug line.
    void PrintInfo() const;
    // The node's chunks (and its channels'), in the chunk file's direction; reading
    // replaces the channels, the key bits and the names. parentName is filled on reading
    // (empty for none). False when reading finds no node here.
    bool Serialize(std::string& parentName);

    std::vector<std::unique_ptr<CAnimationChannel>> channels;
    std::string name;
    std::string boneName;
    CAnimationBone* bone = nullptr;
    uint8_t fadeFollows = 0;
    uint8_t fadePropagates = 0;
    // Bit i set: key -2 - i is taken.
    int32_t keyBitCount = 0;
    std::vector<uint8_t> keyBits;
    // Sum of this node's channel weights pushed in the running evaluation.
    float weightSum = 0.0f;
};
