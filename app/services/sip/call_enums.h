#pragma once

// The vocabulary of a call as the interface sees it. Each value's text form ("CallStatus.ringing") is what
// log lines print; the labels, icons and colour groups are what the call screens and status rows show.

#include <QString>

namespace tolvane {

// Shared colours of the call screens; the theme decides the actual colour of each group.
enum class CallColourGroup { Neutral, Success, Error, Transferring };

enum class CallStatus { Idle, Connecting, Ringing, Established, Ended, Failed };
enum class CallDirection { Incoming, Outgoing };
enum class CallEndReason { None, Normal, LocalCancelled, RemoteRejected, Busy, Failed, Pulled, MediaLost };
enum class TransferType { None, Blind, Attended, Conference };
enum class TransferStatus { Idle, Initiating, Consulting, Transferring, Completed, Failed };
enum class TransferAction { Blind, Attended, Conference };
enum class RegistrationStatus { Unregistered, Registering, Registered, Failed };

QString toString(CallStatus value);
QString toString(CallDirection value);
QString toString(CallEndReason value);
QString toString(TransferType value);
QString toString(TransferStatus value);
QString toString(TransferAction value);
QString toString(RegistrationStatus value);

QString label(CallStatus value);

QString label(TransferType value);
QString completionLabel(TransferType value);
// Names in the icon font of the interface.
QString iconName(TransferType value);

QString label(TransferStatus value);
CallColourGroup colourGroup(TransferStatus value);
bool isInProgress(TransferStatus value);

QString title(TransferAction value);
QString description(TransferAction value);
QString actionLabel(TransferAction value);
QString iconName(TransferAction value);

QString label(RegistrationStatus value);
CallColourGroup colourGroup(RegistrationStatus value);
QString iconName(RegistrationStatus value);

}  // namespace tolvane
