<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="dictionary.enable">
        <source>Use the user dictionary</source>
        <translation>Use the user dictionary</translation>
    </message>
    <message id="dictionary.footer">
        <source>Enabled pairs guide transcription and AI correction toward your preferred spellings.</source>
        <translation>Enabled pairs guide transcription and AI correction toward your preferred spellings.</translation>
    </message>
    <message id="dictionary.add_header">
        <source>Add an entry</source>
        <translation>Add an entry</translation>
    </message>
    <message id="dictionary.from_placeholder">
        <source>Heard as</source>
        <translation>Heard as</translation>
    </message>
    <message id="dictionary.to_placeholder">
        <source>Write as</source>
        <translation>Write as</translation>
    </message>
    <message id="dictionary.add_button">
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message id="dictionary.list_header">
        <source>Entries</source>
        <translation>Entries</translation>
    </message>
    <message id="dictionary.list_footer">
        <source>Press Return in a field to save its change. Switched-off entries are kept but not used.</source>
        <translation>Press Return in a field to save its change. Switched-off entries are kept but not used.</translation>
    </message>
    <message id="dictionary.empty">
        <source>No entries yet</source>
        <translation>No entries yet</translation>
    </message>
    <message id="model.offline_fallback">
        <source>Use an on-device model when offline</source>
        <translation>Use an on-device model when offline</translation>
    </message>
    <message id="model.offline_fallback_footer">
        <source>Without a network connection, dictation is transcribed on this computer with the selected model.</source>
        <translation>Without a network connection, dictation is transcribed on this computer with the selected model.</translation>
    </message>
    <message id="model.header">
        <source>On-device models</source>
        <translation>On-device models</translation>
    </message>
    <message id="model.footer">
        <source>Larger models are more accurate but slower and need more memory.</source>
        <translation>Larger models are more accurate but slower and need more memory.</translation>
    </message>
    <message id="model.downloading">
        <source>Downloading…</source>
        <translation>Downloading…</translation>
    </message>
    <message id="model.downloaded">
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message id="model.download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="audio.mic_header">
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message id="audio.input_device">
        <source>Input device</source>
        <translation>Input device</translation>
    </message>
    <message id="audio.system_default">
        <source>System default</source>
        <translation>System default</translation>
    </message>
    <message id="audio.default_mic_fallback">
        <source>Default microphone</source>
        <translation>Default microphone</translation>
    </message>
    <message id="audio.level_meter_header">
        <source>Level meter</source>
        <translation>Level meter</translation>
    </message>
    <message id="audio.input_level">
        <source>Input level</source>
        <translation>Input level</translation>
    </message>
    <message id="audio.level_hint">
        <source>Speak normally: the bar should stay out of the red.</source>
        <translation>Speak normally: the bar should stay out of the red.</translation>
    </message>
    <message id="audio.stop">
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message id="audio.mic_test">
        <source>Test microphone</source>
        <translation>Test microphone</translation>
    </message>
    <message id="audio.text_insert_header">
        <source>Text insertion</source>
        <translation>Text insertion</translation>
    </message>
    <message id="audio.accessibility_footer">
        <source>Pasting the transcript into other apps needs keystroke access on the desktop.</source>
        <translation>Pasting the transcript into other apps needs keystroke access on the desktop.</translation>
    </message>
    <message id="audio.accessibility_label">
        <source>Keystroke access</source>
        <translation>Keystroke access</translation>
    </message>
    <message id="audio.permission_granted">
        <source>Allowed</source>
        <translation>Allowed</translation>
    </message>
    <message id="audio.request_permission">
        <source>Request access</source>
        <translation>Request access</translation>
    </message>
    <message id="shortcut.default_header">
        <source>Push-to-talk</source>
        <translation>Push-to-talk</translation>
    </message>
    <message id="shortcut.default_footer">
        <source>Hold the key to record; release it to transcribe.</source>
        <translation>Hold the key to record; release it to transcribe.</translation>
    </message>
    <message id="shortcut.push_to_talk">
        <source>Push-to-talk key</source>
        <translation>Push-to-talk key</translation>
    </message>
    <message id="shortcut.right_cmd">
        <source>Right Super</source>
        <translation>Right Super</translation>
    </message>
    <message id="shortcut.custom_header">
        <source>Additional shortcut</source>
        <translation>Additional shortcut</translation>
    </message>
    <message id="shortcut.custom_footer">
        <source>Works like the right Super key: hold to record, release to transcribe.</source>
        <translation>Works like the right Super key: hold to record, release to transcribe.</translation>
    </message>
    <message id="shortcut.additional_label">
        <source>Shortcut</source>
        <translation>Shortcut</translation>
    </message>
    <message id="shortcut.permission_header">
        <source>Permission</source>
        <translation>Permission</translation>
    </message>
    <message id="shortcut.accessibility_granted">
        <source>Keystroke access is allowed</source>
        <translation>Keystroke access is allowed</translation>
    </message>
    <message id="shortcut.accessibility_required">
        <source>Keystroke access is needed to paste into other apps</source>
        <translation>Keystroke access is needed to paste into other apps</translation>
    </message>
    <message id="shortcut.open_settings">
        <source>Open Settings</source>
        <translation>Open Settings</translation>
    </message>
    <message id="shortcut.recorder_placeholder">
        <source>Click to record</source>
        <translation>Click to record</translation>
    </message>
    <message id="shortcut.recorder_prompt">
        <source>Press a shortcut…</source>
        <translation>Press a shortcut…</translation>
    </message>
    <message id="shortcut.clear">
        <source>Clear shortcut</source>
        <translation>Clear shortcut</translation>
    </message>
    <message id="shortcut.hint_recording">
        <source>Hold Ctrl, Alt, Shift or Super and press a key, or press one of F1–F24. Esc cancels.</source>
        <translation>Hold Ctrl, Alt, Shift or Super and press a key, or press one of F1–F24. Esc cancels.</translation>
    </message>
    <message id="shortcut.hint_needs_modifier">
        <source>A key alone would be taken from every application. Hold Ctrl, Alt, Shift or Super with it, or use F1–F24.</source>
        <translation>A key alone would be taken from every application. Hold Ctrl, Alt, Shift or Super with it, or use F1–F24.</translation>
    </message>
    <message id="shortcut.hint_shift_types_text">
        <source>With Shift alone this key still types or edits text. Add Ctrl, Alt or Super.</source>
        <translation>With Shift alone this key still types or edits text. Add Ctrl, Alt or Super.</translation>
    </message>
    <message id="shortcut.hint_not_a_key">
        <source>This key cannot be part of a shortcut.</source>
        <translation>This key cannot be part of a shortcut.</translation>
    </message>
    <message id="shortcut.hint_taken %@">
        <source>%@ is already used by another application. Nothing was changed.</source>
        <translation>%@ is already used by another application. Nothing was changed.</translation>
    </message>
    <message id="shortcut.hint_unavailable %@">
        <source>%@ cannot be a global shortcut on this desktop. Nothing was changed.</source>
        <translation>%@ cannot be a global shortcut on this desktop. Nothing was changed.</translation>
    </message>
    <message id="shortcut.hint_stored_taken %@">
        <source>%@ is used by another application and does not work now. Record another shortcut.</source>
        <translation>%@ is used by another application and does not work now. Record another shortcut.</translation>
    </message>
    <message id="shortcut.hint_stored_unavailable %@">
        <source>%@ cannot be a global shortcut on this desktop and does not work now.</source>
        <translation>%@ cannot be a global shortcut on this desktop and does not work now.</translation>
    </message>
    <message id="shortcut.footer_wayland_portal">
        <source>In a Wayland session velory cannot watch the right Super key. Push-to-talk is the shortcut below: your desktop binds it for velory and asks you to confirm it.</source>
        <translation>In a Wayland session velory cannot watch the right Super key. Push-to-talk is the shortcut below: your desktop binds it for velory and asks you to confirm it.</translation>
    </message>
    <message id="shortcut.footer_wayland_command">
        <source>In a Wayland session velory cannot watch the right Super key, and this desktop offers applications no global shortcuts (KDE Plasma 5.27 or later, GNOME 48 or later and Hyprland do). Bind a key in your compositor to velory --push-to-talk press and release, as the sway lines above do with the Pause key.</source>
        <translation>In a Wayland session velory cannot watch the right Super key, and this desktop offers applications no global shortcuts (KDE Plasma 5.27 or later, GNOME 48 or later and Hyprland do). Bind a key in your compositor to velory --push-to-talk press and release, as the sway lines above do with the Pause key.</translation>
    </message>
    <message id="shortcut.desktop_none">
        <source>Record a shortcut: your desktop will ask you to confirm it.</source>
        <translation>Record a shortcut: your desktop will ask you to confirm it.</translation>
    </message>
    <message id="shortcut.desktop_waiting">
        <source>Waiting for your desktop to confirm the shortcut…</source>
        <translation>Waiting for your desktop to confirm the shortcut…</translation>
    </message>
    <message id="shortcut.desktop_declined">
        <source>The shortcut was declined in your desktop's dialog. Record it again to be asked again.</source>
        <translation>The shortcut was declined in your desktop's dialog. Record it again to be asked again.</translation>
    </message>
    <message id="shortcut.desktop_no_trigger">
        <source>Your desktop took the shortcut without a key. Give it one in your desktop's settings.</source>
        <translation>Your desktop took the shortcut without a key. Give it one in your desktop's settings.</translation>
    </message>
    <message id="shortcut.desktop_trigger %@">
        <source>Your desktop starts push-to-talk with %@.</source>
        <translation>Your desktop starts push-to-talk with %@.</translation>
    </message>
    <message id="shortcut.desktop_configure">
        <source>Change in Desktop Settings</source>
        <translation>Change in Desktop Settings</translation>
    </message>
    <message id="shortcut.portal_description">
        <source>Push to talk (hold to dictate)</source>
        <translation>Push to talk (hold to dictate)</translation>
    </message>
</context>
</TS>
