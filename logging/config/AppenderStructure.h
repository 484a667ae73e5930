// Appender structures: the configuration record of one appender (its type name, its name
// and its options), from which a logger builds the live appender when it becomes
// operational, and the owning list in which a logger keeps them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kclog {

class TAppenderStructure {
public:
    TAppenderStructure() = default;
    TAppenderStructure(std::string_view AAppenderType, std::string_view AName);
    TAppenderStructure(const TAppenderStructure&) = delete;
    TAppenderStructure& operator=(const TAppenderStructure&) = delete;
    TAppenderStructure(TAppenderStructure&&) = default;
    TAppenderStructure& operator=(TAppenderStructure&&) = default;

    // Deep copy of the type name, the name and every option of AAppenderStructure.
    void CopyFrom(const TAppenderStructure& AAppenderStructure);

    const std::string& GetAppenderType() const { return FAppenderType; }
    void SetAppenderType(std::string_view Value) { FAppenderType = Value; }
    const std::string& GetName() const { return FName; }
    void SetName(std::string_view Value) { FName = Value; }

    // Options: names compared ignoring letter case. Setting an empty value removes the option,
    // so an option is either absent or not empty; reading an absent option gives "".
    std::string GetProperty(std::string_view AOption) const;
    void SetProperty(std::string_view AOption, std::string_view AValue);
    bool HasProperty(std::string_view AOption) const;
    // The options as "name=value" lines, in the order in which they were first set.
    std::vector<std::string> GetPropertyLines() const;

private:
    std::string FAppenderType;
    std::string FName;
    std::vector<std::pair<std::string, std::string>> FProperties;
};

// An ordered list that owns its structures: removing, clearing or destroying the list
// destroys them.
class TAppenderStructureList {
public:
    TAppenderStructureList() = default;
    TAppenderStructureList(const TAppenderStructureList&) = delete;
    TAppenderStructureList& operator=(const TAppenderStructureList&) = delete;

    // Appends the structure and returns its position; a null structure is not added and
    // gives -1.
    int AddAppender(std::unique_ptr<TAppenderStructure> AAppender);
    // Replaces the content with deep copies of AList's structures; returns the number copied.
    int CopyFromList(const TAppenderStructureList& AList);
    // The structure at Index (from 0); EListError outside the list.
    TAppenderStructure* GetItems(int Index) const;
    // Replaces the structure at Index; the replaced one is destroyed. EListError outside the
    // list; a null structure raises EAssertionFailed.
    void SetItems(int Index, std::unique_ptr<TAppenderStructure> Value);
    // The first structure whose name equals AName ignoring case, or null.
    TAppenderStructure* SearchByName(std::string_view AName) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TAppenderStructure>> FItems;
};

// Whether an appender type name is that of a file appender (any type containing
// "FileAppender", case-sensitive), as the configurator, the instantiator and the logger's
// file queries decide it.
bool IsFileAppenderType(std::string_view AAppenderType);

} // namespace kclog
