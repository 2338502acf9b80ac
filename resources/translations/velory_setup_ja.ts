<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="setup.welcome_subtitle">
        <source>Speak, and your words are typed where you are working.</source>
        <translation>話すだけで、作業中の場所に文字が入力されます。</translation>
    </message>
    <message id="setup.mode_local">
        <source>On device</source>
        <translation>端末内</translation>
    </message>
    <message id="setup.mode_proxy">
        <source>velory service</source>
        <translation>velory サービス</translation>
    </message>
    <message id="setup.mode_cloud">
        <source>Own API key</source>
        <translation>自分の API キー</translation>
    </message>
    <message id="setup.mode_local_hint">
        <source>Whisper runs on this computer. Nothing leaves it, and no key is needed; the model is downloaded once.</source>
        <translation>Whisper をこのコンピューター上で実行します。音声は外部に送信されず、キーも不要です。モデルは一度だけダウンロードします。</translation>
    </message>
    <message id="setup.mode_proxy_hint">
        <source>Transcription runs on the velory service with your service key. Fast, and nothing to set up but the key.</source>
        <translation>サービスキーを使って velory サービスで文字起こしします。高速で、設定はキーだけです。</translation>
    </message>
    <message id="setup.mode_cloud_hint">
        <source>Transcription runs on Groq with your own API key; an OpenAI key can back it up.</source>
        <translation>自分の Groq API キーで文字起こしします。OpenAI のキーを予備として使うこともできます。</translation>
    </message>
    <message id="setup.mic_title">
        <source>Microphone</source>
        <translation>マイク</translation>
    </message>
    <message id="setup.mic_description">
        <source>velory records only while you hold the dictation key.</source>
        <translation>velory が録音するのは、音声入力キーを押している間だけです。</translation>
    </message>
    <message id="setup.grant_permission">
        <source>Allow microphone</source>
        <translation>マイクを許可</translation>
    </message>
    <message id="setup.accessibility_title">
        <source>Keyboard access</source>
        <translation>キーボード操作</translation>
    </message>
    <message id="setup.accessibility_description">
        <source>To type the transcript into other applications, velory sends keystrokes to them. Allow keyboard access in your desktop's settings.</source>
        <translation>文字起こしした内容を他のアプリに入力するため、velory はキー操作を送ります。デスクトップの設定でキーボード操作を許可してください。</translation>
    </message>
    <message id="setup.open_system_settings">
        <source>Open settings</source>
        <translation>設定を開く</translation>
    </message>
    <message id="setup.restart_hint">
        <source>If velory still is not allowed after you granted access, quit and start it again.</source>
        <translation>許可した後も反映されない場合は、velory を終了してから起動し直してください。</translation>
    </message>
    <message id="setup.configured">
        <source>Configured</source>
        <translation>設定済み</translation>
    </message>
    <message id="setup.api_key_title">
        <source>API key</source>
        <translation>API キー</translation>
    </message>
    <message id="setup.api_key_description">
        <source>Transcription in this mode uses your own Groq API key. An OpenAI key is optional and used when Groq fails.</source>
        <translation>このモードでは自分の Groq API キーで文字起こしします。OpenAI のキーは任意で、Groq が失敗したときに使われます。</translation>
    </message>
    <message id="setup.api_key_label">
        <source>Groq API key</source>
        <translation>Groq API キー</translation>
    </message>
    <message id="setup.openai_key_label">
        <source>OpenAI API key (optional)</source>
        <translation>OpenAI API キー(任意)</translation>
    </message>
    <message id="setup.save">
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message id="setup.get_api_key">
        <source>Get a Groq API key</source>
        <translation>Groq API キーを取得</translation>
    </message>
    <message id="setup.service_key_title">
        <source>Service key</source>
        <translation>サービスキー</translation>
    </message>
    <message id="setup.service_key_description">
        <source>The velory service transcribes with your service key. Enter the key you received.</source>
        <translation>velory サービスはサービスキーで文字起こしします。受け取ったキーを入力してください。</translation>
    </message>
    <message id="setup.model_title">
        <source>On-device model</source>
        <translation>端末内モデル</translation>
    </message>
    <message id="setup.model_description">
        <source>Optional: with a model on this computer, dictations that fail on the network are transcribed here instead.</source>
        <translation>任意:このコンピューターにモデルがあれば、ネットワークで失敗した音声入力をここで文字起こしします。</translation>
    </message>
    <message id="setup.model_description_local">
        <source>Choose the Whisper model that runs on this computer and download it.</source>
        <translation>このコンピューターで実行する Whisper モデルを選んでダウンロードしてください。</translation>
    </message>
    <message id="setup.model_recommend">
        <source>Large V3 Turbo gives the best results; Small is quicker on older computers.</source>
        <translation>最も精度が高いのは Large V3 Turbo です。古いコンピューターでは Small の方が速く動きます。</translation>
    </message>
    <message id="model.download">
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message id="model.downloading">
        <source>Downloading…</source>
        <translation>ダウンロード中…</translation>
    </message>
    <message id="setup.model_required_hint">
        <source>On-device mode needs a downloaded model before setup can be finished.</source>
        <translation>端末内モードでは、設定を完了する前にモデルのダウンロードが必要です。</translation>
    </message>
    <message id="setup.model_skip_hint">
        <source>You can skip this step and download a model later in Settings.</source>
        <translation>この手順は省略して、後から設定でモデルをダウンロードすることもできます。</translation>
    </message>
    <message id="setup.hint_model_settings">
        <source>Models can be downloaded, switched and deleted later in Settings → Model.</source>
        <translation>モデルは後から「設定 → モデル」でダウンロード、切り替え、削除できます。</translation>
    </message>
    <message id="setup.hint_language_assets">
        <source>Translation languages for live sessions are installed in Settings → Engine.</source>
        <translation>ライブセッションの翻訳言語は「設定 → エンジン」でインストールできます。</translation>
    </message>
    <message id="setup.hint_apple_intelligence">
        <source>AI correction can run on the on-device language model; choose it in Settings → AI Correction.</source>
        <translation>AI 補正は端末内の言語モデルでも実行できます。「設定 → AI 補正」で選択してください。</translation>
    </message>
    <message id="setup.back">
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message id="setup.start">
        <source>Start</source>
        <translation>はじめる</translation>
    </message>
    <message id="setup.next">
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message id="setup.done">
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message id="setup.push_to_talk_wayland_portal">
        <source>In this Wayland session push-to-talk is a shortcut your desktop binds for velory: record one under Settings → Shortcut and confirm it when your desktop asks.</source>
        <translation>この Wayland セッションでは、プッシュトゥトークはデスクトップが velory 用に割り当てるショートカットです。「設定 → ショートカット」で記録し、デスクトップに確認されたら許可してください。</translation>
    </message>
    <message id="setup.push_to_talk_wayland_command">
        <source>In this Wayland session velory cannot watch the right Super key, and your desktop offers applications no global shortcuts. Bind a key in your compositor to velory's push-to-talk command; Settings → Shortcut shows the lines.</source>
        <translation>この Wayland セッションでは velory は右 Super キーを監視できず、デスクトップはアプリにグローバルショートカットを提供していません。コンポジターでキーに velory のプッシュトゥトーク用コマンドを割り当ててください。設定する行は「設定 → ショートカット」にあります。</translation>
    </message>
</context>
</TS>
