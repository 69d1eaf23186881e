// CAnimationNode: its channels, procedural keys, fading out the others, finished-channel
// removal and its saved chunks.
#include "mesh/animation/AnimationNode.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/FrameClock.h"

#include <algorithm>
#include <cstring>

namespace animnode
{
// Procedural-key bytes read at most.
constexpr int32_t kMaxKeyBytes = 4096;
// "$Typ", "sa_1", "sa_2", "BaOb", "$add" and "weig" with their headers.
constexpr int64_t kLeastChannelBytes = 12 + 80 + 68 + 12 + 9 + 41;

// A text as a heap-string chunk; empty is a chunk of size 0.
void SerializeText(ChunkSaver& file, const char* tag, std::string& text)
{
    // Writing lends the string's own buffer to the chunk file, with null standing for an empty
    // text.
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        char* data = text.empty() ? nullptr : text.data();
        file.SerializeHeapString(tag, &data);
        return;
    }
    // Reading yields a separately allocated text, which is copied and then given back through
    // FreeText; null becomes the empty string.
    char* read = nullptr;
    file.SerializeHeapString(tag, &read);
    text = read ? read : "";
    CTextProperty::FreeText(read);
}
} // namespace animnode

CAnimationNode::CAnimationNode(const char* nodeName, const char* boneNameText)
    : name(nodeName ? nodeName : ""), boneName(boneNameText ? boneNameText : "")
{
}

CAnimationNode::~CAnimationNode() = default;

// The node takes ownership and sets the channel's back pointer, so channels should enter the list
// through here.
void CAnimationNode::AppendChannel(std::unique_ptr<CAnimationChannel> channel)
{
    channel->node = this;
    channels.push_back(std::move(channel));
}

CAnimationChannel* CAnimationNode::FindChannel(int32_t key) const
{
    for (const auto& channel : channels)
    {
        if (channel->key == key)
            return channel.get();
    }
    return nullptr;
}

// Destroys the channel, so the caller's pointer is dead afterwards; a channel not in this node is
// ignored. The key bit of a procedural channel is not touched: RemoveFinishedChannels frees it
// beforehand.
void CAnimationNode::DeleteChannel(CAnimationChannel* channel)
{
    auto at =
        std::find_if(channels.begin(), channels.end(), [&](const auto& c) { return c.get() == channel; });
    if (at != channels.end())
        channels.erase(at);
}

// The key bits are cleared along with the channels but keep their length, so the next procedural
// channel starts again at key -2.
void CAnimationNode::DeleteAllChannels()
{
    channels.clear();
    std::fill(keyBits.begin(), keyBits.end(), uint8_t(0));
}

// Hands out the lowest free key. Bit n of keyBits stands for key -2 - n: with bits 0 and 1 taken
// and bit 2 free, the new channel gets key -4. Freed keys are used again, so a key identifies a
// channel only while that channel lives.
CProceduralAnimationChannel* CAnimationNode::NewProceduralChannel()
{
    int32_t bit = 0;
    while (bit < keyBitCount && (keyBits[size_t(bit >> 3)] >> (bit & 7) & 1))
        ++bit;
    if (bit == keyBitCount)
    {
        // Grows the bytes ahead of the bit count: at 7 bits this asks for 8 / 8 + 1 = 2 bytes, so
        // the byte indexed below exists.
        const size_t needed = size_t(keyBitCount + 1) / 8 + 1;
        if (keyBits.size() < needed)
            keyBits.resize(needed, 0);
        ++keyBitCount;
    }
    keyBits[size_t(bit >> 3)] |= uint8_t(1u << (bit & 7));
    auto channel = std::make_unique<CProceduralAnimationChannel>();
    channel->key = -2 - bit;
    CProceduralAnimationChannel* raw = channel.get();
    AppendChannel(std::move(channel));
    return raw;
}

// The inverse of the key formula: key -5 clears bit 3. Keys above -2 and bits beyond the stored
// range are ignored.
void CAnimationNode::FreeProceduralKey(int32_t key)
{
    const int32_t bit = -2 - key;
    if (key <= -2 && bit < keyBitCount && size_t(bit >> 3) < keyBits.size())
        keyBits[size_t(bit >> 3)] &= uint8_t(~(1u << (bit & 7)));
}

// Releases the channels that share the new channel's group, here and, if fadePropagates is set, in
// the child nodes. A child without fadeFollows returns at once, which also shields everything
// below it. newChannel must not be null, as its group is read.
void CAnimationNode::FadeOutOthers(CAnimationChannel* newChannel, uint32_t flags, float fadeInTime,
                                   bool recursing, const CGameTime& time)
{
    if ((flags & ANIM_KEEP_OTHERS) || (recursing && !fadeFollows))
        return;
    for (const auto& channel : channels)
    {
        if (channel.get() == newChannel || channel->group != newChannel->group)
            continue;
        // Sound keys are brought up to the given time before the channel is released at that same
        // time.
        channel->UpdateSoundKeys(time);
        // The old channel's release time becomes the new one's fade-in time, so the two blend over
        // the same span; without the flag it keeps its own. It is set before Release so that the
        // release can use it.
        if (flags & ANIM_FADE_OTHERS_WITH_FADE_IN)
            channel->SetReleaseTime(fadeInTime);
        channel->Release(time);
    }
    if (fadePropagates)
    {
        // newChannel belongs to the node where the call began, so in the children it excludes
        // nothing and only the group decides.
        for (CTreeNode* child = firstChild; child; child = child->nextSibling)
            static_cast<CAnimationNode*>(child)->FadeOutOthers(newChannel, flags, fadeInTime, true, time);
    }
}

void CAnimationNode::ReleaseAllAnimations(bool recursive)
{
    // A channel with a slot takes its release time from there; one without a slot gets 0.1.
    for (const auto& channel : channels)
        channel->StopWithRelease(channel->GetSlot() ? channel->GetSlot()->releaseTime : 0.1f);
    if (!recursive)
        return;
    for (CTreeNode* child = firstChild; child; child = child->nextSibling)
        static_cast<CAnimationNode*>(child)->ReleaseAllAnimations(true);
}

// Handles this node's own channels of one group; child nodes and other groups are left alone.
void CAnimationNode::RemoveFinishedChannels(int32_t group)
{
    // Collected first and deleted afterwards, because DeleteChannel erases from the vector that
    // the first loop walks.
    std::vector<CAnimationChannel*> finished;
    for (const auto& channel : channels)
    {
        if (channel->group == group && channel->IsFinished())
            finished.push_back(channel.get());
    }
    for (CAnimationChannel* channel : finished)
    {
        if (ReportStartedAnimations())
        {
            const double now = gFrameClock.CurrentFrameTime.tonumber();
            if (channel->GetSlot())
                ConsolePrint(COLOR_YELLOW, "Node %s: removing animation %s, T: %f", name.c_str(),
                             channel->GetSlot()->GetName(), now);
            else
                ConsolePrint(COLOR_YELLOW, "Node %s: removing animation, T: %f", name.c_str(), now);
        }
        // Only procedural channels draw their keys from keyBits. The key has to be read before
        // DeleteChannel destroys the channel.
        if (channel->GetType() == ANIMATION_CHANNEL_PROCEDURAL)
            FreeProceduralKey(channel->key);
        DeleteChannel(channel);
    }
}

void CAnimationNode::PrintInfo() const
{
    ConsolePrint(0, "Number: %d", int(channels.size()));
    for (const auto& channel : channels)
        channel->PrintDebug();
}

// Saves or loads the channels, key bits and names. The parent travels by name: writing fills
// parentName from the tree, reading returns it for the caller to attach the node, since this
// method links neither parent nor bone. False means that no node was read; when writing, the
// result is true.
bool CAnimationNode::Serialize(std::string& parentName)
{
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    // When reading, -1 marks a count that was never filled in.
    int32_t count = reading ? -1 : int32_t(channels.size());
    const int64_t before = file.GetBytesLeft();
    file.Process(ChunkSaver::OP_WHOLE, "$Num", 4, &count);
    // Reading: a node begins right here with its "$Num", or there is none.
    if (reading && (count == -1 || before - file.GetBytesLeft() != 12))
        return false;
    int32_t bitCount = keyBitCount;
    int32_t byteCount = int32_t(keyBits.size());
    file.Process(ChunkSaver::OP_WHOLE, "BVsi", 4, &bitCount);
    file.Process(ChunkSaver::OP_WHOLE, "BVab", 4, &byteCount);
    if (reading)
    {
        // The bytes are read into a bounded buffer; the count kept is the least of the
        // count written, the bytes stored and the buffer, and the bit count is bounded by
        // the bytes.
        std::vector<uint8_t> stored(size_t(animnode::kMaxKeyBytes), 0);
        file.Process(ChunkSaver::OP_WHOLE, "BVar", animnode::kMaxKeyBytes, stored.data());
        byteCount = std::clamp(byteCount, 0, std::min(animnode::kMaxKeyBytes, file.GetLastFoundSize()));
        keyBits.assign(stored.begin(), stored.begin() + byteCount);
        // Keeps the search in NewProceduralChannel inside the array: 2 bytes with a written bit
        // count of 40 give 16 bits.
        keyBitCount = std::clamp(bitCount, 0, byteCount * 8);
    }
    else
    {
        file.Process(ChunkSaver::OP_WHOLE, "BVar", byteCount, keyBits.data());
    }

    if (reading)
    {
        channels.clear();
        // No channel takes fewer bytes than its six smallest chunks.
        const int64_t most = file.GetBytesLeft() / animnode::kLeastChannelBytes;
        if (count < 0 || count > most)
        {
            ConsolePrint(COLOR_RED, "Animation node %s: %d channels cannot be stored here; %d at most read",
                         name.c_str(), int(count), int(std::max<int64_t>(0, std::min<int64_t>(most, count))));
            // At 222 bytes a channel, 1000 bytes left allow 4 channels, whatever count was
            // written.
            count = int32_t(std::clamp<int64_t>(count, 0, most));
        }
        for (int32_t i = 0; i < count; ++i)
        {
            // A count larger than the chunks that follow stops at the first missing one.
            int32_t channelType = -1;
            // A "$Typ" read in place uses 12 bytes, header included. Any other difference means it
            // was not the next chunk, and the channel after it would be read from the wrong
            // position.
            const int64_t left = file.GetBytesLeft();
            file.Process(ChunkSaver::OP_WHOLE, "$Typ", 4, &channelType);
            if (channelType == -1 || left - file.GetBytesLeft() != 12)
            {
                ConsolePrint(COLOR_RED, "Animation node %s: %d channels announced, %d found", name.c_str(),
                             int(count), int(i));
                break;
            }
            std::unique_ptr<CAnimationChannel> channel = CAnimationChannel::Create(channelType);
            if (!channel)
                continue;
            channel->Serialize();
            AppendChannel(std::move(channel));
        }
    }
    else
    {
        for (const auto& channel : channels)
        {
            int32_t channelType = channel->GetType();
            file.Process(ChunkSaver::OP_WHOLE, "$Typ", 4, &channelType);
            channel->Serialize();
        }
    }

    animnode::SerializeText(file, "NoNa", name);
    animnode::SerializeText(file, "BoNa", boneName);
    // A node being read has no parent yet, so the flag starts at 0 and a "Pare" that is not filled
    // in means no parent.
    uint8_t hasParent = parent != nullptr ? 1 : 0;
    file.Process(ChunkSaver::OP_WHOLE, "Pare", 1, &hasParent);
    parentName.clear();
    if (hasParent)
    {
        if (!reading)
            parentName = GetParentNode()->name;
        animnode::SerializeText(file, "PaNa", parentName);
    }
    return true;
}
