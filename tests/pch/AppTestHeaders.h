// The application tests' precompiled header: the core tests' headers plus Qt Widgets, Qt Test
// and QCoro, which make up most of what an app or widget test's compiler reads.
#pragma once

#include "tests/pch/CoreTestHeaders.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QTest>
#include <QtWidgets>
