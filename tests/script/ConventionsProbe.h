// Classes bound by the test package "conventions" to exercise the binding conventions:
// a base and a derived class with read-write, read-only and flag variables, flag and
// number parameters, a by-value result, new/delete/instance, a class constant, and
// globals of each kind (gConventionObject is an engine object the scripts borrow).
#pragma once

#include <cstdint>

class CConventionBase
{
public:
    virtual ~CConventionBase() = default;
    int BaseValue() const { return 7; }
};

class CConventionProbe : public CConventionBase
{
public:
    CConventionProbe() { ++Alive(); }
    explicit CConventionProbe(int start) : value(start) { ++Alive(); }
    CConventionProbe(const CConventionProbe& other) : CConventionBase(other), value(other.value)
    {
        ++Alive();
    }
    CConventionProbe& operator=(const CConventionProbe&) = default;
    ~CConventionProbe() override { --Alive(); }

    // Objects of the class alive now.
    static int& Alive()
    {
        static int alive = 0;
        return alive;
    }

    int TakeInt(int number) const { return number; }
    unsigned int TakeUnsigned(unsigned int number) const { return number; }
    short TakeShort(short number) const { return number; }
    bool TakeFlag(bool on) const { return on; }
    bool IsPositive() const { return value > 0; }
    CConventionProbe Copy() const { return *this; }
    int Add(int a, int b) const { return a + b; }
    CConventionProbe operator+(int amount) const { return CConventionProbe(value + amount); }
    bool operator<(const CConventionProbe& other) const { return value < other.value; }

    int value = 0;
    int readOnly = 5;
    bool flag = false;

    // A class constant: scripts see it as the constant kind.
    static const CConventionProbe ORIGIN;
};

inline const CConventionProbe CConventionProbe::ORIGIN{0};

inline const int gConventionConstant = 42;
inline int gConventionNumber = 0;
inline CConventionProbe gConventionObject{3};
