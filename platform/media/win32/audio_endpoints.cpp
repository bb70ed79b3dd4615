/*
 * Lists audio endpoints and converts between the wide strings of Windows and the UTF-8 used by
 * callers. The listing and the existence check both open a COM scope, create an enumerator and
 * give up with an empty or false result when either fails. Listing runs the same helper for
 * capture and then render, which reads the default's id first and marks the matching entry.
 */
#include "platform/media/win32/audio_endpoints.h"

#include "platform/media/win32/com_ptr.h"

// The property keys are defined here rather than found in a library.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

namespace tolvane::media::win32 {
namespace {

// GetId hands over a string from the COM allocator; the destructor frees it on each return path,
// and freeing null does nothing.
struct CoTaskString {
  LPWSTR text = nullptr;
  ~CoTaskString() { CoTaskMemFree(text); }
};

std::string idOf(IMMDevice* device) {
  CoTaskString id;
  if (FAILED(device->GetId(&id.text)) || id.text == nullptr) return {};
  return wideToUtf8(id.text);
}

std::string friendlyNameOf(IMMDevice* device) {
  ComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.out()))) return {};
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name;
  // A name of another type counts as no name, and the caller then skips the endpoint.
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR) {
    name = wideToUtf8(value.pwszVal);
  }
  PropVariantClear(&value);
  return name;
}

void appendEndpoints(IMMDeviceEnumerator* enumerator, EDataFlow flow, std::vector<AudioEndpoint>& out) {
  // Stays empty when the direction has no default, and then no entry is marked.
  std::string defaultId;
  {
    ComPtr<IMMDevice> device;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, device.out())) && device) {
      defaultId = idOf(device.get());
    }
  }
  ComPtr<IMMDeviceCollection> devices;
  UINT count = 0;
  if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, devices.out())) ||
      FAILED(devices->GetCount(&count))) {
    return;
  }
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    if (FAILED(devices->Item(i, device.out())) || !device) continue;
    AudioEndpoint endpoint{idOf(device.get()), friendlyNameOf(device.get()), flow == eCapture, false};
    if (endpoint.id.empty() || endpoint.label.empty()) continue;
    endpoint.isDefault = !defaultId.empty() && endpoint.id == defaultId;
    out.push_back(std::move(endpoint));
  }
}

}  // namespace

// Needs COM initialised on the calling thread, which both callers below see to with a ComScope.
bool createEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator) {
  return SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), enumerator.outVoid()));
}

std::vector<AudioEndpoint> listAudioEndpoints() {
  std::vector<AudioEndpoint> endpoints;
  ComScope com(COINIT_APARTMENTTHREADED);
  if (!com.usable()) return endpoints;
  // Declared after the scope, so destroyed before it: the interface is released while COM is still
  // up.
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (!createEnumerator(enumerator)) return endpoints;
  appendEndpoints(enumerator.get(), eCapture, endpoints);
  appendEndpoints(enumerator.get(), eRender, endpoints);
  return endpoints;
}

bool audioEndpointExists(const std::string& id) {
  ComScope com(COINIT_APARTMENTTHREADED);
  if (!com.usable()) return false;
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (!createEnumerator(enumerator)) return false;
  ComPtr<IMMDevice> device;
  return SUCCEEDED(enumerator->GetDevice(utf8ToWide(id).c_str(), device.out())) && device;
}

std::string wideToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call just measures. With an explicit length no terminator is counted, so the
  // result's size is the text alone: one wide unit for é gives 2 bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

}  // namespace tolvane::media::win32
