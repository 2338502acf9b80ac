#include "VeloryCore/storage/MeetingSession.h"

#include "VeloryCore/storage/RecordHash.h"

std::size_t std::hash<velory::MeetingSession>::operator()(const velory::MeetingSession& s) const noexcept {
    velory::RecordHash hash;
    hash.add(s.id).add(s.startedAt).add(s.endedAt).add(s.title).add(s.durationSeconds).add(s.segmentCount);
    return hash.add(s.sourceType).value;
}
