#include "VeloryCore/storage/DictionaryEntry.h"

#include "VeloryCore/storage/RecordHash.h"

std::size_t std::hash<velory::DictionaryEntry>::operator()(const velory::DictionaryEntry& e) const noexcept {
    velory::RecordHash hash;
    return hash.add(e.id).add(e.from).add(e.to).add(e.enabled).add(e.note).add(e.createdAt).value;
}
