// Appender structures.
#include "logging/config/AppenderStructure.h"

#include "base/Exceptions.h"
#include "base/Text.h"

namespace kclog {

TAppenderStructure::TAppenderStructure(std::string_view AAppenderType, std::string_view AName)
    : FAppenderType(AAppenderType)
    , FName(AName)
{
}

void TAppenderStructure::CopyFrom(const TAppenderStructure& AAppenderStructure)
{
    if (&AAppenderStructure == this)
        return;
    FAppenderType = AAppenderStructure.FAppenderType;
    FName = AAppenderStructure.FName;
    FProperties = AAppenderStructure.FProperties;
}

std::string TAppenderStructure::GetProperty(std::string_view AOption) const
{
    for (const auto& [name, value] : FProperties)
        if (SameText(name, AOption))
            return value;
    return {};
}

bool TAppenderStructure::HasProperty(std::string_view AOption) const
{
    for (const auto& entry : FProperties)
        if (SameText(entry.first, AOption))
            return true;
    return false;
}

void TAppenderStructure::SetProperty(std::string_view AOption, std::string_view AValue)
{
    // A match is either erased or updated and the loop returns at once, so the iterator
    // invalidated by erase is never advanced; setting "file" to "" after "File=a.log" removes that
    // entry.
    for (auto it = FProperties.begin(); it != FProperties.end(); ++it) {
        if (SameText(it->first, AOption)) {
            if (AValue.empty())
                FProperties.erase(it);
            else
                it->second = AValue;
            return;
        }
    }
    // A new option keeps the letter case in which it was first set: setting "FILE" later changes
    // only the value stored under "File", so names stay unique ignoring case.
    if (!AValue.empty())
        FProperties.emplace_back(std::string(AOption), std::string(AValue));
}

std::vector<std::string> TAppenderStructure::GetPropertyLines() const
{
    std::vector<std::string> lines;
    for (const auto& [name, value] : FProperties)
        lines.push_back(name + "=" + value);
    return lines;
}

int TAppenderStructureList::AddAppender(std::unique_ptr<TAppenderStructure> AAppender)
{
    if (!AAppender)
        return -1;
    FItems.push_back(std::move(AAppender));
    // The position is the size after the push minus one, so the third structure added gets 2.
    return static_cast<int>(FItems.size()) - 1;
}

int TAppenderStructureList::CopyFromList(const TAppenderStructureList& AList)
{
    // Without this return, the clear below would empty both lists before any copy was made.
    if (&AList == this)
        return Count();
    FItems.clear();
    for (const auto& item : AList.FItems) {
        // Copies go through CopyFrom because copy construction is deleted; each copy is a new
        // structure owned by this list.
        auto copy = std::make_unique<TAppenderStructure>();
        copy->CopyFrom(*item);
        FItems.push_back(std::move(copy));
    }
    return Count();
}

TAppenderStructure* TAppenderStructureList::GetItems(int Index) const
{
    // Count() converts the vector size to int, so valid positions run from 0 to Count() - 1.
    if (Index < 0 || Index >= Count())
        throw EListError::IndexOutOfBounds(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
}

void TAppenderStructureList::SetItems(int Index, std::unique_ptr<TAppenderStructure> Value)
{
    if (Index < 0 || Index >= Count())
        throw EListError::IndexOutOfBounds(Index);
    Assert(Value != nullptr, "Incorrect parameters");
    FItems[static_cast<std::size_t>(Index)] = std::move(Value);
}

TAppenderStructure* TAppenderStructureList::SearchByName(std::string_view AName) const
{
    for (const auto& item : FItems)
        if (SameText(item->GetName(), AName))
            return item.get();
    return nullptr;
}

bool IsFileAppenderType(std::string_view AAppenderType)
{
    // Substring match that respects case: "TRollingFileAppender" matches, "tfileappender" does
    // not.
    return AAppenderType.find("FileAppender") != std::string_view::npos;
}

} // namespace kclog
