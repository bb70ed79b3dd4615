#pragma once

// The machine's active audio endpoints through the MMDevice API: microphones first, then speakers, each in
// the system's order. Ids and names are UTF-8.

#include "platform/media/win32/com_ptr.h"

#include <mmdeviceapi.h>

#include <string>
#include <vector>

namespace tolvane::media::win32 {

struct AudioEndpoint {
  std::string id;
  std::string label;
  bool input = false;
  bool isDefault = false;  // the default of its direction for the console role
};

// Endpoints without an id or a name are left out; empty when COM or the enumerator is unavailable.
std::vector<AudioEndpoint> listAudioEndpoints();

// True when `id` (UTF-8) names an endpoint the system knows, whatever its state.
bool audioEndpointExists(const std::string& id);

// The system's device enumerator; false when COM could not create it.
bool createEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator);

std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);

}  // namespace tolvane::media::win32
