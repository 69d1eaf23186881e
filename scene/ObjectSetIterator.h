// CObjectSetIterator: a script-visible walk over object-set members. It holds one walk of
// the object-set manager, gives it back when it restarts or dies, and is left empty when
// the manager (with its scene) went first.
#pragma once

#include <cstdint>
#include <utility>

class CBaseObject;
class CObjectSetIteration;

class CObjectSetIterator
{
public:
    // Empty: Next answers null.
    CObjectSetIterator() = default;
    explicit CObjectSetIterator(const char* setName) { Restart(setName); }
    explicit CObjectSetIterator(int32_t set) { Restart(set); }
    explicit CObjectSetIterator(CBaseObject* object) { Restart(object); }
    CObjectSetIterator(CBaseObject* object, int32_t index) { Restart(object, index); }
    CObjectSetIterator(CBaseObject* object, const char* setName) { Restart(object, setName); }
    // Takes over the other iterator's walk; the other is left empty.
    CObjectSetIterator(CObjectSetIterator&& other) noexcept;
    // The same from a modifiable iterator: the script glue copies the value a script's
    // `instance` built, and the walk must then report to the copy the script owns.
    CObjectSetIterator(CObjectSetIterator& other) noexcept : CObjectSetIterator(std::move(other)) {}
    ~CObjectSetIterator() { End(); }
    CObjectSetIterator(const CObjectSetIterator&) = delete;
    CObjectSetIterator& operator=(const CObjectSetIterator&) = delete;

    // Each gives back the walk held, then starts the walk of its kind (the manager's
    // StartIterationByName, ByIndex, Sharing, ByObjectIndex, ByObjectAndName); a null
    // object leaves the iterator empty.
    void Restart(const char* setName);
    void Restart(int32_t set);
    void Restart(CBaseObject* object);
    void Restart(CBaseObject* object, int32_t index);
    void Restart(CBaseObject* object, const char* setName);
    // The next member, or null when the walk is over or the iterator empty.
    CBaseObject* Next();
    bool IsEmpty() const { return m_iteration == nullptr; }

private:
    void End();

    CObjectSetIteration* m_iteration = nullptr;
};
