#pragma once

// A saved contact of the organisation's directory, or an unsaved one made for a bare number (id -1).

#include "models/user_model.h"

namespace tolvane {

struct ContactModel {
  qint64 id = -1;  // -1 also marks an unsaved contact
  qint64 organizationId = -1;
  qint64 userId = -1;  // the colleague this contact stands for
  qint64 didId = -1;   // the organisation number it is tied to
  QString name;
  QString phoneNumber;
  QString email;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<UserModel> user;
  std::optional<DidModel> did;

  // Fails on a non-text date and on failures of the nested account or DID reader.
  static ContactModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ContactModel&) const = default;

  struct Changes {
    std::optional<qint64> id;
    std::optional<QString> phoneNumber;
  };
  ContactModel copyWith(const Changes& changes) const;

  // A contact for a bare number: the number trimmed, named by the trimmed name or else by the number.
  static ContactModel unsaved(const QString& phoneNumber, const std::optional<QString>& name = std::nullopt);
};

}  // namespace tolvane
