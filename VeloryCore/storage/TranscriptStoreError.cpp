#include "VeloryCore/storage/TranscriptStoreError.h"

namespace velory {

TranscriptStoreError::TranscriptStoreError(Kind kind, const std::string& description, std::string table,
                                           std::string key)
    : std::runtime_error(description), kind_(kind), table_(std::move(table)), key_(std::move(key)) {}

TranscriptStoreError TranscriptStoreError::recordNotFound(std::string table, std::string key) {
    std::string description = "Key not found in table " + table + ": [id:" + key + "]";
    return {Kind::recordNotFound, description, std::move(table), std::move(key)};
}

TranscriptStoreError TranscriptStoreError::undecodableRow(std::string table, std::string column) {
    std::string description = "Could not decode column " + column + " of table " + table;
    return {Kind::undecodableRow, description, std::move(table), std::move(column)};
}

TranscriptStoreError TranscriptStoreError::noDataFolder() {
    return {Kind::noDataFolder, "Neither XDG_DATA_HOME nor HOME names a data folder", {}, {}};
}

}  // namespace velory
