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
    <message id="mode.proxy_unavailable">
        <source>Not available in this build: it names no velory service. Use your own API key or Whisper on this computer.</source>
        <translation>このビルドでは使えません（velory サービスが設定されていません）。自分の API キーか、このコンピュータ上の Whisper を使ってください。</translation>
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
    <message id="error.service_key_missing">
        <source>Enter your velory service key in Settings to use the velory service.</source>
        <translation>velory サービスを使うには、設定でサービスキーを入力してください。</translation>
    </message>
    <message id="error.service_key_rejected">
        <source>The velory service did not accept your service key. Check it in Settings.</source>
        <translation>velory サービスがサービスキーを受け付けませんでした。設定で確認してください。</translation>
    </message>
    <message id="error.api_key_rejected">
        <source>Your API key was rejected. Check it in Settings.</source>
        <translation>API キーが拒否されました。設定で確認してください。</translation>
    </message>
    <message id="error.proxy_quota_exceeded">
        <source>You have used up your velory service quota.</source>
        <translation>velory サービスの利用枠を使い切りました。</translation>
    </message>
    <message id="error.rate_limited">
        <source>Too many requests. Please wait a moment and try again.</source>
        <translation>リクエストが多すぎます。少し待ってからもう一度お試しください。</translation>
    </message>
    <message id="error.api_decoding_failed">
        <source>The transcription service sent an answer that could not be read.</source>
        <translation>文字起こしサービスの応答を読み取れませんでした。</translation>
    </message>
    <message id="error.api_invalid_response">
        <source>The transcription service sent an invalid response.</source>
        <translation>文字起こしサービスから無効な応答が返されました。</translation>
    </message>
    <message id="error.recording_too_long">
        <source>The recording is too long to transcribe.</source>
        <translation>録音が長すぎて文字起こしできません。</translation>
    </message>
    <message id="error.api_http %lld">
        <source>The transcription service failed (HTTP %lld).</source>
        <translation>文字起こしサービスでエラーが発生しました (HTTP %lld)。</translation>
    </message>
    <message id="error.audio_device_busy">
        <source>The microphone is in use by another application.</source>
        <translation>マイクは他のアプリケーションで使用中です。</translation>
    </message>
    <message id="error.generic">
        <source>Something went wrong. Please try again.</source>
        <translation>問題が発生しました。もう一度お試しください。</translation>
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
    <message id="error.transcription_timeout" numerus="yes">
        <source>The transcription service did not answer within %n seconds.</source>
        <translation>
            <numerusform>文字起こしサービスが%n秒以内に応答しませんでした。</numerusform>
        </translation>
    </message>
    <message id="error.accessibility_paste">
        <source>The text is on the clipboard: paste it with Ctrl+V</source>
        <translation>テキストはクリップボードにあります。Ctrl+V で貼り付けてください</translation>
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
    <message id="translation.off">
        <source>Translation off</source>
        <translation>翻訳オフ</translation>
    </message>
    <message id="translation.translate_to %@">
        <source>Translate to %1</source>
        <translation>%1に翻訳</translation>
    </message>
    <message id="translation.download_required">
        <source>download required</source>
        <translation>ダウンロードが必要</translation>
    </message>
    <message id="translation.unsupported">
        <source>not supported</source>
        <translation>非対応</translation>
    </message>
    <message id="translation.start_failed">
        <source>Translation could not start. Check that the languages are installed.</source>
        <translation>翻訳を開始できませんでした。言語がインストールされているか確認してください。</translation>
    </message>
    <message id="translation.failed">
        <source>Translation stopped after repeated failures. Choose the language again to retry.</source>
        <translation>翻訳の失敗が続いたため停止しました。もう一度言語を選ぶと再試行します。</translation>
    </message>
    <message id="translation.open_settings">
        <source>Language Settings…</source>
        <translation>言語設定…</translation>
    </message>
    <message id="error.no_sound_server">
        <source>No sound server is running or reachable. Start the sound service (PulseAudio or PipeWire) and try again.</source>
        <translation>サウンドサーバーが起動していないか、接続できません。サウンドサービス（PulseAudio または PipeWire）を起動してから、もう一度お試しください。</translation>
    </message>
    <message id="session.audio_lost">
        <source>Audio lost, reconnecting…</source>
        <translation>音声が途切れました。再接続しています…</translation>
    </message>
    <message id="session.audio_gave_up">
        <source>The sound server did not come back within 30 seconds, so the session was stopped. Everything recorded before the sound was lost has been kept.</source>
        <translation>サウンドサーバーが 30 秒以内に復帰しなかったため、セッションを停止しました。音声が途切れる前に録音した内容は保存されています。</translation>
    </message>
    <message id="error.service_unreachable">
        <source>The transcription service could not be reached. Check the network connection.</source>
        <translation>文字起こしサービスに接続できませんでした。ネットワーク接続を確認してください。</translation>
    </message>
    <message id="error.service_not_responding">
        <source>The transcription service stopped responding.</source>
        <translation>文字起こしサービスからの応答が途絶えました。</translation>
    </message>
    <message id="error.connection_lost">
        <source>The connection to the transcription service broke off.</source>
        <translation>文字起こしサービスとの接続が途中で切れました。</translation>
    </message>
    <message id="menu.recording_kept">
        <source>The recording was kept. Transcribe it again?</source>
        <translation>録音は保存されています。もう一度文字起こししますか？</translation>
    </message>
    <message id="menu.retry">
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
</context>
</TS>
