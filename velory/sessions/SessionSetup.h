// What the meeting and monologue controllers take from the application when they are made:
// the live translation service (only when the translation engine is available), the
// speech-locale reservations of the live recogniser, and the moments their live-engine
// choices are asked again. GUI thread.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace velory {
class SpeechLocaleReservations;
}

namespace velory::app {

class AppState;
class LiveTranslationService;

// Null when the application has no available translation engine.
std::unique_ptr<LiveTranslationService> makeSessionTranslation(AppState& appState);
// Null when the application has no speech recogniser.
std::shared_ptr<SpeechLocaleReservations> makeSpeechReservations(AppState& appState);
// Calls `refresh` while `owner` lives whenever the network comes or goes and whenever a window
// of the application becomes active: either may follow a change made elsewhere (a model
// downloaded, a speech asset installed).
void refreshOnEngineTriggers(QObject& owner, AppState& appState, std::function<void()> refresh);

}  // namespace velory::app
