// The event-loop waits (tests/fixtures/EventWaiting.h) under the names the app and ui tests
// use: test::processEventsUntil and test::waitForFuture inside velory::app.
#pragma once

#include "tests/fixtures/EventWaiting.h"

namespace velory::app::test {
using velory::test::EventWaitTimeout;
using velory::test::processEventsUntil;
using velory::test::waitForFuture;
}  // namespace velory::app::test
