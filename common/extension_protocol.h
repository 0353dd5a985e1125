#pragma once

// What the extension process and the programs that talk to it (the
// registration, the file managers' host) agree on. Plain constants only.

#include <cstdint>

namespace common::extension_protocol {

/// The kinds of menu that a file manager asks for (the `kind` of Menu and
/// Choose). Any number is a kind; these are the contextual menus of selected
/// items and of the folder a window shows, and the toolbar item's menu.
inline constexpr uint32_t kMenuForItems = 0;
inline constexpr uint32_t kMenuForContainer = 1;
inline constexpr uint32_t kMenuForToolbar = 3;

/// The key of an activation file (`[D-BUS Service]`) that marks the service
/// as a Finder extension: file managers look for `X-Zephrane-FinderSync=true`.
inline constexpr char kActivationMarkerKey[] = "X-Zephrane-FinderSync";

/// The extension's interface on the session bus, served at kObjectPath under
/// the extension bundle's identifier. Paths travel as byte strings (`ay`), so
/// that a folder whose name is not UTF-8 reaches the extension unchanged.
inline constexpr char kObjectPath[] = "/com/zephrane/FinderSync";
inline constexpr char kInterface[] = "com.zephrane.FinderSync";
/// The errors of a Choose whose open the platform reported as failed (the
/// reply to Choose comes once the open has completed): no application
/// handles the scheme, or the one that does could not be started. Their
/// messages are plain text without bus or system error names.
inline constexpr char kNoHandlerError[] = "com.zephrane.FinderSync.Error.NoHandler";
inline constexpr char kHandlerFailedError[] = "com.zephrane.FinderSync.Error.HandlerFailed";

inline constexpr char kIntrospection[] = R"xml(<node>
  <interface name="com.zephrane.FinderSync">
    <method name="WatchedDirectories">
      <arg name="paths" type="aay" direction="out"/>
    </method>
    <method name="ToolbarItem">
      <arg name="name" type="s" direction="out"/>
      <arg name="toolTip" type="s" direction="out"/>
      <arg name="image" type="s" direction="out"/>
    </method>
    <method name="Menu">
      <arg name="kind" type="u" direction="in"/>
      <arg name="target" type="ay" direction="in"/>
      <arg name="selection" type="aay" direction="in"/>
      <arg name="items" type="a(ss)" direction="out"/>
    </method>
    <method name="Choose">
      <arg name="kind" type="u" direction="in"/>
      <arg name="index" type="u" direction="in"/>
      <arg name="target" type="ay" direction="in"/>
      <arg name="selection" type="aay" direction="in"/>
    </method>
    <method name="BeginObserving">
      <arg name="path" type="ay" direction="in"/>
    </method>
    <method name="EndObserving">
      <arg name="path" type="ay" direction="in"/>
    </method>
  </interface>
</node>)xml";

}  // namespace common::extension_protocol
