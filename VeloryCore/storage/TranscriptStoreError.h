// TranscriptStoreError: the store's own failures. SQLite's errors (constraints, I/O, a full
// disk) pass through as SQLite::Exception; these are the ones SQLite cannot raise.
#pragma once

#include <stdexcept>
#include <string>

namespace velory {

class TranscriptStoreError : public std::runtime_error {
public:
    enum class Kind {
        recordNotFound,   // an update named an identifier that no row has
        undecodableRow,   // a stored value is not of the kind its record field needs
        noDataFolder,     // neither XDG_DATA_HOME nor HOME names a folder
    };

    static TranscriptStoreError recordNotFound(std::string table, std::string key);
    static TranscriptStoreError undecodableRow(std::string table, std::string column);
    static TranscriptStoreError noDataFolder();

    Kind kind() const { return kind_; }
    const std::string& table() const { return table_; }
    // The identifier (recordNotFound) or the column (undecodableRow).
    const std::string& key() const { return key_; }

private:
    TranscriptStoreError(Kind kind, const std::string& description, std::string table, std::string key);

    Kind kind_;
    std::string table_;
    std::string key_;
};

}  // namespace velory
