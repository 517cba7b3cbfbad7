// Where the home page's announcement feed comes from.
import { nativeCommand } from './registry';

const announcementFeedUrlCall = nativeCommand<Record<string, never>, string>('announcement_feed_url');
/** "announcement_feed_url" (no arguments): the build's feed address, or the one the environment names. */
export function announcementFeedUrl(): Promise<string> {
	return announcementFeedUrlCall({});
}
