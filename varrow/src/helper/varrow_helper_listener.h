/*
 * Two state enums, a small record wrapping each, and an abstract interface with one callback per
 * record. An implementer must define both callbacks.
 */
#pragma once

// What the helper facade reports to the telephony engine.

#include "varrow/event_manager/error_cause.h"

#include <QString>

#include <optional>

namespace varrow {

enum class RegistrationStateEnum { NONE, REGISTERED, UNREGISTERED, REGISTRATION_FAILED };
enum class TransportStateEnum { CONNECTING, CONNECTED, DISCONNECTED };

// "RegistrationStateEnum.REGISTERED", "TransportStateEnum.CONNECTED".
QString toString(RegistrationStateEnum state);
QString toString(TransportStateEnum state);

struct RegistrationState {
  // A default-constructed record means no registration state yet, which differs from UNREGISTERED.
  RegistrationStateEnum state = RegistrationStateEnum::NONE;
  // Stays empty unless the sender fills it in, so test it before reading.
  std::optional<ErrorCause> cause;
};

struct TransportState {
  TransportStateEnum state = TransportStateEnum::DISCONNECTED;
};

class VarrowHelperListener {
 public:
  virtual ~VarrowHelperListener() = default;
  virtual void registrationStateChanged(const RegistrationState& state) = 0;
  virtual void transportStateChanged(const TransportState& state) = 0;
};

}  // namespace varrow
