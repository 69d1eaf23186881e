// The object manager's thirteen lists and the effects part's two are one pattern: the owner
// holds the first and the last member, each member carries a membership byte and its
// previous and next links.
// TObjectList holds the operations; a links record names one list's fields:
//   struct Links { using Member = ...; static uint8_t& IsOn(Member*); static Member*& Prev(Member*);
//                  static Member*& Next(Member*); static int32_t Id(const Member*); };
#pragma once

#include <cstdint>

namespace objectlists
{
// Logs a move a list refused (MoveAfter or MoveToFront answered false), naming the list.
void ReportRefusedMove(const char* list);
} // namespace objectlists

template <typename Links> struct TObjectList
{
    using Member = typename Links::Member;

    // Appends unless already a member.
    static Member* Add(Member*& first, Member*& last, Member* member)
    {
        if (!member || Links::IsOn(member))
            return member;
        Links::IsOn(member) = 1;
        Links::Prev(member) = last;
        Links::Next(member) = nullptr;
        if (last)
            Links::Next(last) = member;
        else
            first = member;
        last = member;
        return member;
    }

    // The removed member's own links stay as they were: a walk that reads the successor
    // after its member left the list still goes on.
    static void Remove(Member*& first, Member*& last, Member* member)
    {
        if (!member || !Links::IsOn(member))
            return;
        Links::IsOn(member) = 0;
        Unlink(first, last, member);
    }

    static void Clear(Member*& first, Member*& last)
    {
        while (first)
            Remove(first, last, first);
        last = nullptr;
    }

    static Member* Find(Member* first, int32_t id)
    {
        for (Member* member = first; member; member = Links::Next(member))
        {
            if (Links::Id(member) == id)
                return member;
        }
        return nullptr;
    }

    // False (nothing changed) unless both are members and differ.
    static bool MoveAfter(Member*& first, Member*& last, Member* member, Member* other)
    {
        if (!member || !other || member == other || !Links::IsOn(member) || !Links::IsOn(other))
            return false;
        Unlink(first, last, member);
        Member* following = Links::Next(other);
        Links::Prev(member) = other;
        Links::Next(member) = following;
        Links::Next(other) = member;
        if (following)
            Links::Prev(following) = member;
        else
            last = member;
        return true;
    }

    // False (nothing changed) for a non-member.
    static bool MoveToFront(Member*& first, Member*& last, Member* member)
    {
        if (!member || !Links::IsOn(member))
            return false;
        if (first == member)
            return true;
        Unlink(first, last, member);
        Links::Prev(member) = nullptr;
        Links::Next(member) = first;
        if (first)
            Links::Prev(first) = member;
        else
            last = member;
        first = member;
        return true;
    }

private:
    static void Unlink(Member*& first, Member*& last, Member* member)
    {
        Member* previous = Links::Prev(member);
        Member* following = Links::Next(member);
        if (first == member)
        {
            first = following;
            if (following)
                Links::Prev(following) = nullptr;
        }
        else if (previous)
        {
            Links::Next(previous) = following;
        }
        if (last == member)
        {
            last = previous;
            if (previous)
                Links::Next(previous) = nullptr;
        }
        else if (following)
        {
            Links::Prev(following) = previous;
        }
    }
};

namespace objectlists
{
// Logs a MoveAfter or MoveToFront the named list refused (the scene's lists and those the
// folders above keep in the manager share the message).
void ReportRefusedMove(const char* list);
} // namespace objectlists

// The links record of the list Name, whose members (of class Type) carry IsOn<Name>List,
// <Name>_prev and <Name>_next; IdOfMember is the id FindIn looks for, read from `member`.
#define OBJECT_LIST_LINKS(Name, Type, IdOfMember)                                                            \
    struct Name##Links                                                                                       \
    {                                                                                                        \
        using Member = Type;                                                                                 \
        static uint8_t& IsOn(Member* member) { return member->IsOn##Name##List; }                            \
        static Member*& Prev(Member* member) { return member->Name##_prev; }                                 \
        static Member*& Next(Member* member) { return member->Name##_next; }                                 \
        static int32_t Id(const Member* member) { return IdOfMember; }                                       \
    };

// Defines the seven operations of the list Name that the class Owner declares (AddTo,
// RemoveFrom, Clear, FindIn, IsOn, MoveAfter, MoveToFront, named as in scene/ObjectManager.h)
// over the heads Name##_first and Name##_last of the object Heads (`*this` when the owner
// holds them itself), with the links record Links.
#define OBJECT_LIST_OPERATIONS(Owner, Heads, Name, Type, Links)                                              \
    Type* Owner::AddTo##Name##List(Type* member)                                                             \
    {                                                                                                        \
        return TObjectList<Links>::Add((Heads).Name##_first, (Heads).Name##_last, member);                   \
    }                                                                                                        \
    void Owner::RemoveFrom##Name##List(Type* member)                                                         \
    {                                                                                                        \
        TObjectList<Links>::Remove((Heads).Name##_first, (Heads).Name##_last, member);                       \
    }                                                                                                        \
    void Owner::Clear##Name##List()                                                                          \
    {                                                                                                        \
        TObjectList<Links>::Clear((Heads).Name##_first, (Heads).Name##_last);                                \
    }                                                                                                        \
    Type* Owner::FindIn##Name##List(int32_t id) const                                                        \
    {                                                                                                        \
        return TObjectList<Links>::Find((Heads).Name##_first, id);                                           \
    }                                                                                                        \
    uint8_t Owner::IsOn##Name##List(const Type* member) const                                                \
    {                                                                                                        \
        return member ? member->IsOn##Name##List : 0;                                                        \
    }                                                                                                        \
    Type* Owner::Move##Name##ListMemberAfter(Type* member, Type* other)                                      \
    {                                                                                                        \
        if (!TObjectList<Links>::MoveAfter((Heads).Name##_first, (Heads).Name##_last, member, other))        \
            objectlists::ReportRefusedMove(#Name);                                                           \
        return member;                                                                                       \
    }                                                                                                        \
    Type* Owner::Move##Name##ListMemberToFront(Type* member)                                                 \
    {                                                                                                        \
        if (!TObjectList<Links>::MoveToFront((Heads).Name##_first, (Heads).Name##_last, member))             \
            objectlists::ReportRefusedMove(#Name);                                                           \
        return member;                                                                                       \
    }
