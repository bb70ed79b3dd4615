#pragma once

// The top of the profile pages: a back button, the page's title and an optional action at the end; and the
// keys that leave the page as its back button does.

#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace tolvane {

// Leaves the top page as its back button does: back to the page below, or into the shell when there is none.
void leaveTopPage();

// The header row; `trailing` (may be null) goes at its end.
QHBoxLayout* profilePageHeader(const QString& title, QWidget* trailing, QWidget* parent);

// Escape and Alt+Left (and Backspace, on a page without text fields) leave `page` while it shows.
void leaveOnBackKeys(QWidget* page, bool backspaceToo);

}  // namespace tolvane
