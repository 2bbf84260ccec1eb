/*
 * Switches off the runtime's browser features on one web view through its settings interfaces,
 * asking for each newer settings interface and skipping those the runtime does not provide. The
 * context menu survives only in editable fields: a ContextMenuRequested handler drops every item
 * but the editing commands. When that event's interface or its registration is missing, default
 * context menus are turned off entirely instead. turn_off_browser_features is the single entry
 * point; each call registers another menu handler, so it is called once per new web view.
 */
#include "shell/win32/webview2/browser_features.hpp"

#include <wrl/client.h>

#include <array>
#include <string_view>

#include "shell/win32/webview2/com_callback.hpp"

namespace brisko::shell::win32 {

namespace {

using Microsoft::WRL::ComPtr;

// The runtime's names of the editing commands an editable field keeps.
constexpr std::array<std::wstring_view, 4> kEditingCommands = {L"cut", L"copy", L"paste",
                                                               L"selectAll"};

// Yields null instead of failing when the object lacks the interface; Reset makes the result null
// even if a failing QueryInterface wrote to the out pointer.
template <typename Interface>
ComPtr<Interface> as(IUnknown* object, const IID& iid) {
  ComPtr<Interface> out;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf())))) {
    out.Reset();
  }
  return out;
}

bool is_editing_command(ICoreWebView2ContextMenuItem* item) {
  LPWSTR name = nullptr;
  // An item whose name cannot be read counts as not an editing command, so it is removed.
  if (FAILED(item->get_Name(&name)) || name == nullptr) return false;
  const std::wstring_view view(name);
  bool kept = false;
  // The comparison runs before CoTaskMemFree, because the view points into the runtime's buffer.
  for (const std::wstring_view command : kEditingCommands) kept = kept || view == command;
  CoTaskMemFree(name);
  return kept;
}

// No menu outside editable fields; in one, only the editing commands.
HRESULT trim_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  // A target that cannot be read is treated as not editable: Handled with no menu of ours means no
  // menu at all.
  ComPtr<ICoreWebView2ContextMenuTarget> target;
  BOOL editable = FALSE;
  if (FAILED(args->get_ContextMenuTarget(&target)) || !target ||
      FAILED(target->get_IsEditable(&editable)) || editable == FALSE) {
    return args->put_Handled(TRUE);
  }
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  // If the items cannot be listed, no menu is shown rather than the untrimmed one.
  if (FAILED(args->get_MenuItems(&items)) || !items || FAILED(items->get_Count(&count))) {
    return args->put_Handled(TRUE);
  }
  // Walks from the last index down so that removing an item does not shift the indexes still to be
  // visited; with 5 items the loop visits 4, 3, 2, 1, 0.
  for (UINT32 index = count; index-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(index, &item)) || !item || !is_editing_command(item.Get())) {
      items->RemoveValueAtIndex(index);
    }
  }
  // Returning without Handled lets the runtime show its default menu, now holding only the kept
  // items.
  return S_OK;
}

void trim_context_menus(ICoreWebView2* webview, ICoreWebView2Settings* settings) {
  const auto webview11 = as<ICoreWebView2_11>(webview, IID_ICoreWebView2_11);
  if (!webview11) {
    // Without the event the menu cannot be trimmed: none at all then.
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    return;
  }
  ComPtr<ICoreWebView2ContextMenuRequestedEventHandler> requested;
  // Attach takes the handler's starting reference, so the ComPtr releases it at the end of this
  // function.
  requested.Attach(callback<ICoreWebView2ContextMenuRequestedEventHandler>(
      IID_ICoreWebView2ContextMenuRequestedEventHandler,
      [](ICoreWebView2* /*sender*/, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        return trim_context_menu(args);
      }));
  // The token is not kept: the handler stays registered for the web view's whole life.
  EventRegistrationToken token{};
  if (FAILED(webview11->add_ContextMenuRequested(requested.Get(), &token))) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
  }
}

}  // namespace

void turn_off_browser_features(ICoreWebView2* webview) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webview->get_Settings(&settings)) || !settings) return;
  // Results of the setters are ignored; a setting the runtime refuses keeps its default.
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // Editing keys (copy, paste, select all, undo) stay.
  if (const auto settings3 =
          as<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3)) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (const auto settings4 =
          as<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4)) {
    settings4->put_IsGeneralAutofillEnabled(FALSE);
    settings4->put_IsPasswordAutosaveEnabled(FALSE);
  }
  if (const auto settings5 =
          as<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5)) {
    settings5->put_IsPinchZoomEnabled(FALSE);
  }
  if (const auto settings6 =
          as<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6)) {
    settings6->put_IsSwipeNavigationEnabled(FALSE);
  }
  // Runs last, so the settings object is already obtained for the fallback that disables context
  // menus.
  trim_context_menus(webview, settings.Get());
}

}  // namespace brisko::shell::win32
