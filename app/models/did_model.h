#pragma once

// A telephone number (DID) of the organisation, its carrier and its assignments to users.

#include "models/json_read.h"

namespace tolvane {

struct ProviderModel {
  qint64 id = -1;
  QString prefix;
  QString name;
  std::optional<QString> description;
  QString service;
  std::optional<RawJson> config;
  bool active = false;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<qint64> createdBy;
  std::optional<qint64> updatedBy;

  static ProviderModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ProviderModel&) const = default;
};

struct UserDidsModel {
  qint64 id = -1;
  qint64 userId = -1;
  qint64 didId = -1;
  bool active = false;
  DateTime assignedAt;  // always present: the time of reading when the reply has none
  std::optional<DateTime> unassignedAt;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<qint64> createdBy;
  std::optional<qint64> updatedBy;

  // Fails on an "assigned_at" that is not a date text.
  static UserDidsModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const UserDidsModel&) const = default;
};

struct DidModel {
  qint64 id = -1;
  qint64 organizationId = -1;
  std::optional<qint64> purchasedByOrganizationId;
  qint64 providerId = -1;
  std::optional<RawJson> config;
  QString number;  // as the backend writes it
  std::optional<QString> brandName;
  QString status;
  std::optional<qint64> operatorId;
  std::optional<DateTime> purchasedDate;
  std::optional<double> setupCost;
  std::optional<double> mrcCost;
  std::optional<double> buyingRate;
  std::optional<double> sellingRate;
  bool active = false;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<qint64> createdBy;
  std::optional<qint64> updatedBy;
  std::optional<ProviderModel> provider;
  QList<UserDidsModel> userDids;
  // Per outgoing service ("fax" is the one read), whether sending from this number is switched off.
  std::optional<RawJson> outboundDisabled;

  // Fails on a date member that is not text and on a "user_dids" array holding a non-object.
  static DidModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const DidModel&) const = default;

  bool isFaxOutboundDisabled() const;
};

}  // namespace tolvane
