// Shades the lines where a lock is held in every visible Go editor, and marks the lines that
// take and release a lock in the gutter and the overview ruler. Asks the server again after
// each burst of edits (debounced) and whenever an editor becomes visible.
import * as vscode from 'vscode';
import { Marks, RegionsMode, marksOf, requestMethod } from './regions';
import { ServerSession } from './server';

// Quiet time after an edit before the regions are asked for again.
const debounceMs = 150;
// Answers for an older version than the document's are drawn, and asked for again this often
// in a row at most (the client may not have sent the last edit yet).
const maxStaleRetries = 3;

interface DocumentState {
  timer?: ReturnType<typeof setTimeout>;
  retries: number;
  marks?: Marks;
}

export class Shading implements vscode.Disposable {
  private readonly held: vscode.TextEditorDecorationType;
  private readonly acquire: vscode.TextEditorDecorationType;
  private readonly release: vscode.TextEditorDecorationType;
  private readonly documents = new Map<string, DocumentState>();
  private readonly subscriptions: vscode.Disposable[] = [];
  private shown: boolean;
  private mode: RegionsMode;

  constructor(
    private readonly session: ServerSession,
    private readonly output: vscode.OutputChannel,
    extensionUri: vscode.Uri,
    shown: boolean,
    mode: RegionsMode,
  ) {
    this.shown = shown;
    this.mode = mode;
    this.held = vscode.window.createTextEditorDecorationType({
      backgroundColor: new vscode.ThemeColor('varnel.heldLineBackground'),
      isWholeLine: true,
    });
    this.acquire = vscode.window.createTextEditorDecorationType({
      gutterIconPath: vscode.Uri.joinPath(extensionUri, 'media', 'lock.svg'),
      gutterIconSize: '70%',
      overviewRulerColor: new vscode.ThemeColor('varnel.lockOverviewRuler'),
      overviewRulerLane: vscode.OverviewRulerLane.Left,
    });
    this.release = vscode.window.createTextEditorDecorationType({
      gutterIconPath: vscode.Uri.joinPath(extensionUri, 'media', 'unlock.svg'),
      gutterIconSize: '70%',
      overviewRulerColor: new vscode.ThemeColor('varnel.unlockOverviewRuler'),
      overviewRulerLane: vscode.OverviewRulerLane.Left,
    });
    this.subscriptions.push(
      vscode.workspace.onDidChangeTextDocument((event) => {
        if (event.contentChanges.length > 0) this.schedule(event.document);
      }),
      vscode.window.onDidChangeVisibleTextEditors((editors) => {
        for (const editor of editors) this.refreshEditor(editor);
      }),
      vscode.workspace.onDidCloseTextDocument((document) => this.forget(document)),
    );
  }

  get isShown(): boolean {
    return this.shown;
  }

  setShown(shown: boolean): void {
    this.shown = shown;
    if (shown) this.refreshVisible();
    else for (const editor of vscode.window.visibleTextEditors) this.clear(editor);
  }

  setMode(mode: RegionsMode): void {
    this.mode = mode;
    this.documents.clear();
  }

  // Every visible Go editor, asked for again: when the server has (re)started.
  refreshVisible(): void {
    for (const editor of vscode.window.visibleTextEditors) this.refreshEditor(editor);
  }

  dispose(): void {
    for (const state of this.documents.values()) clearTimeout(state.timer);
    this.documents.clear();
    for (const subscription of this.subscriptions) subscription.dispose();
    this.held.dispose();
    this.acquire.dispose();
    this.release.dispose();
  }

  private refreshEditor(editor: vscode.TextEditor): void {
    const document = editor.document;
    if (document.languageId !== 'go' || !this.shown) return;
    // What is known already is drawn at once; the answer for the current text follows.
    const marks = this.documents.get(document.uri.toString())?.marks;
    if (marks && marks.version === document.version) this.draw(editor, marks);
    void this.ask(document);
  }

  private schedule(document: vscode.TextDocument): void {
    if (document.languageId !== 'go') return;
    const state = this.stateOf(document);
    clearTimeout(state.timer);
    state.timer = setTimeout(() => {
      state.timer = undefined;
      void this.ask(document);
    }, debounceMs);
  }

  private async ask(document: vscode.TextDocument): Promise<void> {
    const client = this.session.running;
    if (!client || !this.shown || document.isClosed) return;
    const mode = this.mode;
    const version = document.version;
    let answer: unknown;
    try {
      answer = await client.sendRequest(requestMethod[mode], {
        textDocument: { uri: client.code2ProtocolConverter.asUri(document.uri) },
      });
    } catch (error) {
      // A request cut short by a restart or a closed document is not a failure; nor is one that
      // overtook the document's opening, which is asked again.
      if (this.session.running !== client || document.isClosed) return;
      const state = this.stateOf(document);
      if (state.retries < maxStaleRetries) {
        state.retries += 1;
        this.schedule(document);
      } else {
        state.retries = 0;
        this.output.appendLine(`${requestMethod[mode]} failed: ${String(error)}`);
      }
      return;
    }
    if (document.isClosed || mode !== this.mode || !this.shown) return;
    const marks = marksOf(mode, answer);
    const state = this.stateOf(document);
    state.marks = marks;
    for (const editor of vscode.window.visibleTextEditors) {
      if (editor.document === document) this.draw(editor, marks);
    }
    const stale = marks.version !== document.version || version !== document.version;
    if (stale && state.retries < maxStaleRetries) {
      state.retries += 1;
      this.schedule(document);
    } else {
      state.retries = 0;
    }
  }

  private draw(editor: vscode.TextEditor, marks: Marks): void {
    const lastLine = editor.document.lineCount - 1;
    const clamp = (line: number) => Math.max(0, Math.min(line, lastLine));
    const wholeLines = (first: number, last: number) =>
      new vscode.Range(clamp(first), 0, clamp(last), 0);
    editor.setDecorations(this.held, marks.held.map((range) => wholeLines(range.first, range.last)));
    editor.setDecorations(this.acquire, marks.acquire.map((line) => wholeLines(line, line)));
    editor.setDecorations(this.release, marks.release.map((line) => wholeLines(line, line)));
  }

  private clear(editor: vscode.TextEditor): void {
    editor.setDecorations(this.held, []);
    editor.setDecorations(this.acquire, []);
    editor.setDecorations(this.release, []);
  }

  private stateOf(document: vscode.TextDocument): DocumentState {
    const key = document.uri.toString();
    let state = this.documents.get(key);
    if (!state) {
      state = { retries: 0 };
      this.documents.set(key, state);
    }
    return state;
  }

  private forget(document: vscode.TextDocument): void {
    const key = document.uri.toString();
    clearTimeout(this.documents.get(key)?.timer);
    this.documents.delete(key);
  }
}
