// The common ground of every class and error of the project: TObject (class name,
// ToString, Equals), ClassNameOf (one stable, readable name per C++ type) and the one
// exception hierarchy: Exception (a general error with a message), EAssertionFailed (fixed
// assertion texts), EListError (index out of range), EConvertError (conversion and format
// errors), EInOutError (input/output errors), EDatabaseError (database errors).
#pragma once

#include <exception>
#include <string>
#include <typeinfo>

namespace kclog {

// ---------------------------------------------------------------------------------------
// Class names

// The readable (demangled) name of a C++ type, e.g. "TFileAppender", "EConvertError",
// "std::runtime_error"; a class of this library reads without its namespace, "kclog::". The
// same type always gives the same name.
std::string DemangledTypeName(const std::type_info& AType);

// The class name of an object's dynamic type (for polymorphic classes) or of its static type.
template <class T> std::string ClassNameOf(const T& AObject)
{
    return DemangledTypeName(typeid(AObject));
}

// The common base of the library's classes: a virtual destructor, the class name, and the
// two operations that some classes redefine (TString's ToString, TLevel's Equals).
class TObject {
public:
    virtual ~TObject() = default;
    // The name of the object's dynamic class.
    std::string ClassName() const { return ClassNameOf(*this); }
    // The class name unless a subclass says otherwise.
    virtual std::string ToString() const { return ClassName(); }
    // Identity unless a subclass says otherwise; false for a null argument.
    virtual bool Equals(const TObject* AObject) const { return AObject == this; }
};

// ---------------------------------------------------------------------------------------
// Exceptions

// The general error: carries one message, returned by Message() and what().
class Exception : public std::exception {
public:
    explicit Exception(std::string AMessage)
        : FMessage(std::move(AMessage))
    {
    }
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// A call made in a wrong state or with wrong arguments. Its message is one of the system's
// fixed texts ("AEvent non assegnato", "Incorrect parameters", ...). Always checked,
// whatever the build type.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// An index outside the bounds of a list.
class EListError : public Exception {
public:
    using Exception::Exception;
    // "List index out of bounds (N)".
    static EListError IndexOutOfBounds(long long AIndex);
};

// A text that cannot be converted (a number, a size) or a format template that does not fit
// its arguments.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A failed operation on a file or stream.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// A failed database operation; its message is the database's own.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// Raises EAssertionFailed with AMessage when ACondition is false.
inline void Assert(bool ACondition, const char* AMessage)
{
    if (!ACondition)
        throw EAssertionFailed(AMessage);
}

// The class name and the message of a caught exception, for logging events and diagnostics.
// Exceptions of this hierarchy give their own message; other std::exception types their
// what() text.
std::string ExceptionClassName(const std::exception& AException);
std::string ExceptionMessage(const std::exception& AException);

} // namespace kclog
