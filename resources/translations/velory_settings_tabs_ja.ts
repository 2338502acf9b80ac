<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="dictionary.enable">
        <source>Use the user dictionary</source>
        <translation>ユーザー辞書を使う</translation>
    </message>
    <message id="dictionary.footer">
        <source>Enabled pairs guide transcription and AI correction toward your preferred spellings.</source>
        <translation>有効な組み合わせは、文字起こしとAI補正で好みの表記を使うための手がかりになります。</translation>
    </message>
    <message id="dictionary.add_header">
        <source>Add an entry</source>
        <translation>項目を追加</translation>
    </message>
    <message id="dictionary.from_placeholder">
        <source>Heard as</source>
        <translation>認識される語</translation>
    </message>
    <message id="dictionary.to_placeholder">
        <source>Write as</source>
        <translation>置き換える語</translation>
    </message>
    <message id="dictionary.add_button">
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message id="dictionary.list_header">
        <source>Entries</source>
        <translation>登録済みの項目</translation>
    </message>
    <message id="dictionary.list_footer">
        <source>Press Return in a field to save its change. Switched-off entries are kept but not used.</source>
        <translation>変更はフィールドで Return キーを押すと保存されます。オフの項目は残りますが使われません。</translation>
    </message>
    <message id="dictionary.empty">
        <source>No entries yet</source>
        <translation>項目はまだありません</translation>
    </message>
    <message id="model.offline_fallback">
        <source>Use an on-device model when offline</source>
        <translation>オフライン時はオンデバイスモデルを使う</translation>
    </message>
    <message id="model.offline_fallback_footer">
        <source>Without a network connection, dictation is transcribed on this computer with the selected model.</source>
        <translation>ネットワークに接続できないときは、選択したモデルでこのコンピューター上で文字起こしします。</translation>
    </message>
    <message id="model.header">
        <source>On-device models</source>
        <translation>オンデバイスモデル</translation>
    </message>
    <message id="model.footer">
        <source>Larger models are more accurate but slower and need more memory.</source>
        <translation>大きいモデルほど正確ですが、処理が遅く、より多くのメモリを使います。</translation>
    </message>
    <message id="model.downloading">
        <source>Downloading…</source>
        <translation>ダウンロード中…</translation>
    </message>
    <message id="model.downloaded">
        <source>Downloaded</source>
        <translation>ダウンロード済み</translation>
    </message>
    <message id="model.download">
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message id="audio.mic_header">
        <source>Microphone</source>
        <translation>マイク</translation>
    </message>
    <message id="audio.input_device">
        <source>Input device</source>
        <translation>入力デバイス</translation>
    </message>
    <message id="audio.system_default">
        <source>System default</source>
        <translation>システムのデフォルト</translation>
    </message>
    <message id="audio.default_mic_fallback">
        <source>Default microphone</source>
        <translation>デフォルトのマイク</translation>
    </message>
    <message id="audio.level_meter_header">
        <source>Level meter</source>
        <translation>入力レベル</translation>
    </message>
    <message id="audio.input_level">
        <source>Input level</source>
        <translation>入力レベル</translation>
    </message>
    <message id="audio.level_hint">
        <source>Speak normally: the bar should stay out of the red.</source>
        <translation>普段どおりに話してください。バーが赤くならなければ適切です。</translation>
    </message>
    <message id="audio.stop">
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message id="audio.mic_test">
        <source>Test microphone</source>
        <translation>マイクをテスト</translation>
    </message>
    <message id="audio.text_insert_header">
        <source>Text insertion</source>
        <translation>テキストの入力</translation>
    </message>
    <message id="audio.accessibility_footer">
        <source>Pasting the transcript into other apps needs keystroke access on the desktop.</source>
        <translation>文字起こしをほかのアプリに貼り付けるには、デスクトップでキー入力の送信が許可されている必要があります。</translation>
    </message>
    <message id="audio.accessibility_label">
        <source>Keystroke access</source>
        <translation>キー入力の送信</translation>
    </message>
    <message id="audio.permission_granted">
        <source>Allowed</source>
        <translation>許可されています</translation>
    </message>
    <message id="audio.request_permission">
        <source>Request access</source>
        <translation>許可を求める</translation>
    </message>
    <message id="shortcut.default_header">
        <source>Push-to-talk</source>
        <translation>プッシュトゥトーク</translation>
    </message>
    <message id="shortcut.default_footer">
        <source>Hold the key to record; release it to transcribe.</source>
        <translation>キーを押している間だけ録音し、離すと文字起こしします。</translation>
    </message>
    <message id="shortcut.push_to_talk">
        <source>Push-to-talk key</source>
        <translation>プッシュトゥトークのキー</translation>
    </message>
    <message id="shortcut.right_cmd">
        <source>Right Super</source>
        <translation>右 Super キー</translation>
    </message>
    <message id="shortcut.custom_header">
        <source>Additional shortcut</source>
        <translation>追加のショートカット</translation>
    </message>
    <message id="shortcut.custom_footer">
        <source>Works like the right Super key: hold to record, release to transcribe.</source>
        <translation>右 Super キーと同じく、押している間は録音し、離すと文字起こしします。</translation>
    </message>
    <message id="shortcut.additional_label">
        <source>Shortcut</source>
        <translation>ショートカット</translation>
    </message>
    <message id="shortcut.permission_header">
        <source>Permission</source>
        <translation>権限</translation>
    </message>
    <message id="shortcut.accessibility_granted">
        <source>Keystroke access is allowed</source>
        <translation>キー入力の送信が許可されています</translation>
    </message>
    <message id="shortcut.accessibility_required">
        <source>Keystroke access is needed to paste into other apps</source>
        <translation>ほかのアプリに貼り付けるにはキー入力の送信の許可が必要です</translation>
    </message>
    <message id="shortcut.open_settings">
        <source>Open Settings</source>
        <translation>設定を開く</translation>
    </message>
    <message id="shortcut.recorder_placeholder">
        <source>Click to record</source>
        <translation>クリックして記録</translation>
    </message>
    <message id="shortcut.recorder_prompt">
        <source>Press a shortcut…</source>
        <translation>ショートカットを入力…</translation>
    </message>
    <message id="shortcut.clear">
        <source>Clear shortcut</source>
        <translation>ショートカットを消去</translation>
    </message>
    <message id="shortcut.hint_recording">
        <source>Hold Ctrl, Alt, Shift or Super and press a key, or press one of F1–F24. Esc cancels.</source>
        <translation>Ctrl・Alt・Shift・Super のいずれかを押しながらキーを押すか、F1〜F24 のいずれかを押してください。Esc で取り消します。</translation>
    </message>
    <message id="shortcut.hint_needs_modifier">
        <source>A key alone would be taken from every application. Hold Ctrl, Alt, Shift or Super with it, or use F1–F24.</source>
        <translation>キー単独では、すべてのアプリケーションでそのキーが使えなくなります。Ctrl・Alt・Shift・Super と組み合わせるか、F1〜F24 を使ってください。</translation>
    </message>
    <message id="shortcut.hint_shift_types_text">
        <source>With Shift alone this key still types or edits text. Add Ctrl, Alt or Super.</source>
        <translation>Shift だけでは、このキーは文字の入力や編集に使われます。Ctrl・Alt・Super を加えてください。</translation>
    </message>
    <message id="shortcut.hint_not_a_key">
        <source>This key cannot be part of a shortcut.</source>
        <translation>このキーはショートカットに使えません。</translation>
    </message>
    <message id="shortcut.hint_taken %@">
        <source>%@ is already used by another application. Nothing was changed.</source>
        <translation>%@ は他のアプリケーションが使用しています。変更はありません。</translation>
    </message>
    <message id="shortcut.hint_unavailable %@">
        <source>%@ cannot be a global shortcut on this desktop. Nothing was changed.</source>
        <translation>%@ はこのデスクトップではグローバルショートカットにできません。変更はありません。</translation>
    </message>
    <message id="shortcut.hint_stored_taken %@">
        <source>%@ is used by another application and does not work now. Record another shortcut.</source>
        <translation>%@ は他のアプリケーションが使用しているため、現在は機能しません。別のショートカットを記録してください。</translation>
    </message>
    <message id="shortcut.hint_stored_unavailable %@">
        <source>%@ cannot be a global shortcut on this desktop and does not work now.</source>
        <translation>%@ はこのデスクトップではグローバルショートカットにできないため、現在は機能しません。</translation>
    </message>
    <message id="shortcut.footer_wayland_portal">
        <source>In a Wayland session velory cannot watch the right Super key. Push-to-talk is the shortcut below: your desktop binds it for velory and asks you to confirm it.</source>
        <translation>Wayland セッションでは velory は右 Super キーを監視できません。プッシュトゥトークには下のショートカットを使います。デスクトップが velory 用に割り当て、確認を求めます。</translation>
    </message>
    <message id="shortcut.footer_wayland_command">
        <source>In a Wayland session velory cannot watch the right Super key, and this desktop offers applications no global shortcuts (KDE Plasma 5.27 or later, GNOME 48 or later and Hyprland do). Bind a key in your compositor to velory --push-to-talk press and release, as the sway lines above do with the Pause key.</source>
        <translation>Wayland セッションでは velory は右 Super キーを監視できず、このデスクトップはアプリにグローバルショートカットを提供していません（KDE Plasma 5.27 以降、GNOME 48 以降、Hyprland は提供しています）。コンポジターでキーに velory --push-to-talk press と release を割り当ててください。上の行は sway で Pause キーに割り当てる例です。</translation>
    </message>
    <message id="shortcut.desktop_none">
        <source>Record a shortcut: your desktop will ask you to confirm it.</source>
        <translation>ショートカットを記録してください。デスクトップが確認を求めます。</translation>
    </message>
    <message id="shortcut.desktop_waiting">
        <source>Waiting for your desktop to confirm the shortcut…</source>
        <translation>デスクトップがショートカットを確認するのを待っています…</translation>
    </message>
    <message id="shortcut.desktop_declined">
        <source>The shortcut was declined in your desktop's dialog. Record it again to be asked again.</source>
        <translation>デスクトップのダイアログでショートカットが拒否されました。もう一度記録すると、再度確認されます。</translation>
    </message>
    <message id="shortcut.desktop_no_trigger">
        <source>Your desktop took the shortcut without a key. Give it one in your desktop's settings.</source>
        <translation>デスクトップはキーなしでショートカットを登録しました。デスクトップの設定でキーを割り当ててください。</translation>
    </message>
    <message id="shortcut.desktop_trigger %@">
        <source>Your desktop starts push-to-talk with %@.</source>
        <translation>デスクトップでは %@ でプッシュトゥトークが始まります。</translation>
    </message>
    <message id="shortcut.desktop_configure">
        <source>Change in Desktop Settings</source>
        <translation>デスクトップの設定で変更</translation>
    </message>
    <message id="shortcut.portal_description">
        <source>Push to talk (hold to dictate)</source>
        <translation>プッシュトゥトーク（押している間ディクテーション）</translation>
    </message>
</context>
</TS>
