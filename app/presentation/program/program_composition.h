#pragma once

// The one place where the program fills its seams: the interfaces through which a lower layer reaches a
// higher one (the shell's and start-up's neighbours, the notification front's ports, home's dialer, the
// session's bridges and hooks). Start-up composes the program, then checks that every seam it needs is
// filled; one left unfilled (a class seam with nothing registered, a function seam that is empty) stops
// start-up with its name. A class seam has no default bodies, so what fills it implements it whole.

#include <QStringList>

#include <functional>
#include <optional>

#include "services/desktop/desktop_app_badge_service.h"

class QWidget;

namespace tolvane {

struct ProgramDesktop {
  // The host's top-level window, which the window service drives.
  QWidget* window = nullptr;
  // The host's taskbar-badge channel; none where the host has no badge.
  DesktopAppBadgeService::HostCall badgeCall;
};

// Fills every seam, once the configuration is loaded and before the start-up runs.
void composeProgram(const ProgramDesktop& desktop);

// What the composed program starts once the first frame is drawn: the tray icon.
void startProgramAfterFirstFrame();

// The seams the program needs, by name.
QStringList requiredProgramSeams();

// The required seams that nothing fills (no class registered, or an empty function).
QStringList missingProgramSeams();

// The start-up's refusal when a seam is missing, naming every missing one; none when all are filled.
// It is logged as an error too.
std::optional<QString> programSeamFailure();

}  // namespace tolvane
