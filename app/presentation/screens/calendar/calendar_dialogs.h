#pragma once

// The small modal questions of the calendar: a date, a time of day, and a yes-or-no confirmation. Each
// answers none when it is dismissed, and also when the window goes while it is open.

#include <QCoro/QCoroTask>
#include <QDate>
#include <QTime>

#include <optional>

namespace tolvane {

QCoro::Task<std::optional<QDate>> pickCalendarDate(QDate initial, QDate first, QDate last);
QCoro::Task<std::optional<QTime>> pickCalendarTime(QTime initial);
QCoro::Task<bool> confirmCalendarAction(QString title, QString text, QString confirmLabel);

}  // namespace tolvane
