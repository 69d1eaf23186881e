// What the tests of single cutscene action kinds share: a scene with animated actors and a
// cutscene to add prepared actions to, the bytes of whole chunks built in code (a tag, the
// little-endian size, the payload), a cutscene written to a file, read back and written
// again, every cut of such a file read back, and the action's variables as its property
// list names and prints them.
#pragma once

#include "../characters/CharacterAnimationFixture.h"

#include "TestFiles.h"
#include "cutscene/Cutscene.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cutsceneactionkit
{
inline std::string Chunk(const char* tag, const std::string& payload)
{
    std::string out(tag, 4);
    const int32_t size = int32_t(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out + payload;
}

template <typename T> std::string Value(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A fixed field of `size` bytes: the text, then zeros.
inline std::string Field(const char* text, size_t size)
{
    std::string out(size, '\0');
    std::memcpy(out.data(), text, std::min(std::strlen(text), size));
    return out;
}

// A string chunk's payload: the text and its terminating zero.
inline std::string Text(const char* text)
{
    return std::string(text, std::strlen(text) + 1);
}

// The kind name and the common chunks of an enabled action with its curves hidden.
inline std::string CommonChunks(const char* kind, float start, float length, int32_t track)
{
    return Chunk("AcNm", Text(kind)) + Chunk("StTm", Value(start)) + Chunk("LenG", Value(length)) +
           Chunk("TrNo", Value(track)) + Chunk("AcEn", Value<uint8_t>(1)) + Chunk("AcEv", Value<uint8_t>(0));
}

// Writes the cutscene into the folder and answers the file's bytes; `again` reads them
// back (prepared) and, written again, gives the very same bytes.
inline std::string WriteReadAndRewrite(CCutscene& source, CCutscene& again,
                                       const std::filesystem::path& folder)
{
    const std::string path = (folder / "written.cutscene").string();
    EXPECT_EQ(source.Write(path.c_str(), nullptr), "");
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(again.Read(path.c_str(), nullptr, true), "");
    const std::string rewritten = (folder / "rewritten.cutscene").string();
    EXPECT_EQ(again.Write(rewritten.c_str(), nullptr), "");
    EXPECT_EQ(ReadFileBytes(rewritten), bytes) << "the same bytes again";
    return bytes;
}

// Reads the bytes cut after every `step`th byte, prepared, and hands each action read to
// `check`: a damaged file keeps what it held up to the damage.
inline void ReadEveryCut(const std::string& bytes, const std::filesystem::path& folder, size_t step,
                         const std::function<void(CCutsceneAction&)>& check)
{
    const std::string path = (folder / "cut.cutscene").string();
    for (size_t cut = 0; cut < bytes.size(); cut += step)
    {
        WriteFileBytes(path, bytes.substr(0, cut));
        CCutscene damaged(true);
        damaged.Read(path.c_str(), nullptr, true);
        for (const auto& kept : damaged.GetActions())
            check(*kept);
    }
}

// The variable names of the item's list and its parents, root list first.
inline std::vector<std::string> VariableNames(const CItem& item)
{
    std::vector<std::string> names;
    for (const CPropertyList* list = item.GetPropertyList(); list; list = list->GetParent())
    {
        std::vector<std::string> own;
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
            own.push_back(d->GetName());
        names.insert(names.begin(), own.begin(), own.end());
    }
    return names;
}

// The named variable's text; "<missing>" when the list has no such variable.
inline std::string PrintVariable(CItem& item, const char* name)
{
    void* base = &item;
    const CPropertyDescriptor* descriptor = item.GetPropertyList()->FindProperty(name, base);
    if (descriptor == nullptr)
        return "<missing>";
    std::string text;
    descriptor->Print(base, text);
    return text;
}
} // namespace cutsceneactionkit

// Mesh templates with animations (the skeleton), a character template with its slots, and a
// secondary cutscene; the shared check text is emptied at the end.
class CutsceneAnimatedActorFixture : public CharacterAnimationFixture
{
protected:
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_cutscene = std::make_unique<CCutscene>(true);
    }

    void TearDown() override
    {
        m_cutscene.reset();
        CCutsceneAction::ClearCheckText();
        CharacterAnimationFixture::TearDown();
    }

    static void Rename(CBaseObject* object, const char* name)
    {
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
    }

    // A new action of the kind on the actor, set up, added to the cutscene and prepared as
    // a cutscene read for playing prepares it.
    template <typename Action>
    Action* AddPrepared(const char* actor, const std::function<void(Action&)>& setUp)
    {
        auto made = std::make_unique<Action>(m_cutscene.get());
        made->SetActorName(actor);
        setUp(*made);
        Action* action = made.get();
        m_cutscene->AddAction(std::move(made));
        action->Preload();
        action->ResolveTargets();
        return action;
    }

    std::unique_ptr<CCutscene> m_cutscene;
};
