// The server's answers to varnel/heldRegions and varnel/lockScopes, and the lines an editor
// marks from them. Lines here are 0-based, as VS Code counts them; the server's are 1-based.

export type RegionsMode = 'flow' | 'pairing';

interface LineRange {
  startLine: number;
  endLine: number;
}

interface PathEnd {
  kind: 'released' | 'deferred' | 'returns' | 'stops' | 'untracked';
  line: number;
}

export interface HeldRegion {
  varName: string;
  lockType: string;
  line: number;
  held: LineRange[];
  ends: PathEnd[];
}

export interface HeldRegionsAnswer {
  version: number;
  regions: HeldRegion[];
}

export interface LockScope {
  startLine: number;
  endLine: number;
  varName: string;
  lockType: string;
  isDefer: boolean;
}

export interface LockScopesAnswer {
  version: number;
  scopes: LockScope[];
}

export interface ZeroBasedRange {
  first: number;
  last: number;
}

// What one document shows: the held lines, the lines that take a lock and those that release
// one, for the document's version `version`.
export interface Marks {
  version: number;
  held: ZeroBasedRange[];
  acquire: number[];
  release: number[];
}

export const requestMethod: Record<RegionsMode, string> = {
  flow: 'varnel/heldRegions',
  pairing: 'varnel/lockScopes',
};

function sortedUnique(lines: number[]): number[] {
  return [...new Set(lines)].sort((a, b) => a - b);
}

// Along each function's paths: every held range; a release where a path releases the lock
// (the Unlock call, or the defer statement that releases it at the end).
export function marksOfHeldRegions(answer: HeldRegionsAnswer): Marks {
  const held: ZeroBasedRange[] = [];
  const acquire: number[] = [];
  const release: number[] = [];
  for (const region of answer.regions) {
    acquire.push(region.line - 1);
    for (const range of region.held) held.push({ first: range.startLine - 1, last: range.endLine - 1 });
    for (const end of region.ends) {
      if (end.kind === 'released' || end.kind === 'deferred') release.push(end.line - 1);
    }
  }
  return { version: answer.version, held, acquire: sortedUnique(acquire), release: sortedUnique(release) };
}

// The daemon's pairing: each scope from its Lock to its release (a deferred one releases at
// the end, so only the taking line is marked).
export function marksOfLockScopes(answer: LockScopesAnswer): Marks {
  const held: ZeroBasedRange[] = [];
  const acquire: number[] = [];
  const release: number[] = [];
  for (const scope of answer.scopes) {
    held.push({ first: scope.startLine - 1, last: Math.max(scope.startLine, scope.endLine) - 1 });
    acquire.push(scope.startLine - 1);
    if (!scope.isDefer && scope.endLine > scope.startLine) release.push(scope.endLine - 1);
  }
  return { version: answer.version, held, acquire: sortedUnique(acquire), release: sortedUnique(release) };
}

export function marksOf(mode: RegionsMode, answer: unknown): Marks {
  return mode === 'pairing'
    ? marksOfLockScopes(answer as LockScopesAnswer)
    : marksOfHeldRegions(answer as HeldRegionsAnswer);
}
