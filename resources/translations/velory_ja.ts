<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="engine.apple_native">
        <source>Live transcription on this computer</source>
        <translation>このコンピューター上のライブ文字起こし</translation>
    </message>
    <message id="menu.quit">
        <source>Quit velory</source>
        <translation>velory を終了</translation>
    </message>
    <message id="general.mode_proxy">
        <source>velory Service</source>
        <translation>velory サービス</translation>
    </message>
    <message id="general.mode_cloud">
        <source>Cloud (your own API key)</source>
        <translation>クラウド（自分の API キー）</translation>
    </message>
    <message id="general.mode_local">
        <source>On this computer</source>
        <translation>このコンピュータ上</translation>
    </message>
    <message id="status.idle">
        <source>Ready</source>
        <translation>待機中</translation>
    </message>
    <message id="status.recording">
        <source>Recording…</source>
        <translation>録音中…</translation>
    </message>
    <message id="status.processing">
        <source>Transcribing…</source>
        <translation>文字起こし中…</translation>
    </message>
    <message id="status.completed">
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message id="status.error %1">
        <source>Error: %1</source>
        <translation>エラー: %1</translation>
    </message>
    <message id="status.offline">
        <source>Offline</source>
        <translation>オフライン</translation>
    </message>
    <message id="menu.open_settings">
        <source>Open Settings</source>
        <translation>設定を開く</translation>
    </message>
    <message id="menu.accessibility_required">
        <source>Pasting into other apps is not available</source>
        <translation>ほかのアプリへの貼り付けが使えません</translation>
    </message>
    <message id="menu.restart_after_permission">
        <source>Restart velory after allowing it</source>
        <translation>許可したあと velory を再起動してください</translation>
    </message>
    <message id="menu.hold_to_record %1">
        <source>Hold %1 to record</source>
        <translation>%1 を押し続けて録音</translation>
    </message>
    <message id="hotkey.right_cmd">
        <source>right Super</source>
        <translation>右 Super キー</translation>
    </message>
    <message id="hotkey.right_cmd_or %1">
        <source>right Super or %1</source>
        <translation>右 Super キーか %1</translation>
    </message>
    <message id="menu.last_transcription">
        <source>Last transcription</source>
        <translation>前回の文字起こし</translation>
    </message>
    <message id="menu.duration_seconds %.1f">
        <source>%.1fs</source>
        <translation>%.1f 秒</translation>
    </message>
    <message id="menu.paste_hint">
        <source>Copied to the clipboard: paste it with Ctrl+V</source>
        <translation>クリップボードにコピーしました。Ctrl+V で貼り付けてください</translation>
    </message>
    <message id="menu.monologue_mode">
        <source>Monologue</source>
        <translation>モノローグ</translation>
    </message>
    <message id="menu.meeting_mode">
        <source>Meeting</source>
        <translation>ミーティング</translation>
    </message>
    <message id="menu.show_history">
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message id="menu.settings">
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message id="menu.check_updates">
        <source>Check for Updates…</source>
        <translation>アップデートを確認…</translation>
    </message>
    <message id="updates.package_manager">
        <source>Updates for velory come from your system's package manager.</source>
        <translation>velory のアップデートはシステムのパッケージマネージャーから届きます。</translation>
    </message>
    <message id="setup.window_title">
        <source>velory Setup</source>
        <translation>velory のセットアップ</translation>
    </message>
    <message id="settings.window_title">
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message id="monologue.window_title">
        <source>Monologue</source>
        <translation>モノローグ</translation>
    </message>
    <message id="meeting.window_title">
        <source>Meeting</source>
        <translation>ミーティング</translation>
    </message>
    <message id="history.window_title">
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message id="notice.still_processing">
        <source>Still working on the last dictation</source>
        <translation>前回の音声入力を処理中です</translation>
    </message>
    <message id="notice.too_short">
        <source>Hold the key a little longer to dictate</source>
        <translation>音声入力するにはキーをもう少し長く押してください</translation>
    </message>
    <message id="error.api_key_missing">
        <source>Add your Groq API key in Settings</source>
        <translation>設定で Groq API キーを追加してください</translation>
    </message>
    <message id="error.model_not_downloaded">
        <source>Download a local model in Settings</source>
        <translation>設定でローカルモデルをダウンロードしてください</translation>
    </message>
    <message id="error.mic_permission_denied">
        <source>Microphone access is not allowed</source>
        <translation>マイクへのアクセスが許可されていません</translation>
    </message>
    <message id="error.no_audio_data">
        <source>No audio was recorded</source>
        <translation>音声が録音されませんでした</translation>
    </message>
    <message id="error.mic_silent">
        <source>The recording was silent. Is the microphone muted?</source>
        <translation>録音が無音でした。マイクがミュートになっていませんか？</translation>
    </message>
    <message id="error.transcription_timeout">
        <source>Transcription took too long</source>
        <translation>文字起こしに時間がかかりすぎました</translation>
    </message>
    <message id="error.generic">
        <source>Something went wrong. Please try again</source>
        <translation>問題が発生しました。もう一度お試しください</translation>
    </message>
    <message id="error.accessibility_paste">
        <source>The text is on the clipboard: paste it with Ctrl+V</source>
        <translation>テキストはクリップボードにあります。Ctrl+V で貼り付けてください</translation>
    </message>
</context>
</TS>
