/** What `skorva_add_launcher()` and `skorva-pack build` take, as options of build(). */
export interface BuildOptions {
  /** Folder whose regular files become the payload. */
  root: string;
  /** The program the launcher starts, relative to root. */
  child: string;
  /** The launcher executable to write. */
  output: string;
  company: string;
  product: string;
  /** Four numbers from 0 to 65535, as 2.1.0.0. */
  version: string;
  fileVersion?: string;
  productVersion?: string;
  description?: string;
  copyright?: string;
  /** Target directory template on the user's machine. */
  template?: string;
  /** zstd compression level, 1 to 22. */
  level?: number;
  /** PNG images of the icon, one per size. */
  icons?: string[];
  /** Fixed arguments, put before the user's; {TARGET_DIR} stands for the target directory. */
  args?: string[];
  /** A windowed product (Windows GUI subsystem). */
  windowed?: boolean;
  /** How later starts test the files: 'full' (the default) reads every file, 'stamp' trusts the
   * recorded size, last-write time and identity of unchanged files. */
  verify?: 'full' | 'stamp';
  /** Another folder holding a prebuilt launcher.exe and the default icons. */
  kit?: string;
}

/** One file of a payload, as `skorva-pack list --json` gives it. */
export interface Entry {
  /** UTF-8, backslash separators. */
  name: string;
  size: number;
  /** The stored CRC-32 as 8 lowercase hex digits. */
  crc32: string;
}

export interface Listing {
  entries: Entry[];
  /** 'stamp' for a launcher built with verify: 'stamp'; absent otherwise (every file is read). */
  verify?: 'stamp';
}

export interface Built extends Listing {
  output: string;
}

/** A refusal of skorva-pack: its line on standard error is the message. */
export interface SkorvaPackError extends Error {
  status: number | null;
  stderr: string;
}

/** Builds a product's launcher and lists what it carries. Rejects with a SkorvaPackError. */
export function build(options: BuildOptions): Promise<Built>;
/** Lists the files of a built launcher or a payload. Rejects with a SkorvaPackError. */
export function list(file: string): Promise<Listing>;
/** The skorva-pack executable of the platform package installed for this machine. */
export function binaryPath(): string;
export const version: string;
